# SETUP for run_tool.cmake: photo.jpg in WORK, 200000 bytes that start as a JPEG file does (the
# start-of-image marker, then an APP0 marker), the size of a photograph passed by mistake.
string(ASCII 255 216 255 224 jpegStart)
string(REPEAT "A" 199996 rest)
file(WRITE "${WORK}/photo.jpg" "${jpegStart}${rest}")
