# SETUP for run_tool.cmake: recordings that are there already, which record must leave as
# they are (recorded_beside.cmake checks them): two of one series, and a folder that holds
# the name record gives a recording inside a folder. A file in.raw stands in the way of a
# folder.
file(WRITE "${WORK}/taken.kycaprec" "an earlier recording")
file(WRITE "${WORK}/taken-2.kycaprec" "another earlier recording")
file(WRITE "${WORK}/sessions/recording.kycaprec" "a recording in a folder")
file(WRITE "${WORK}/in.raw" "not a folder")
