# The programs' OS library (os/), in the test's process.
kycap_add_test(os_modules_test SOURCES os_modules_test.cpp LIBS kycap_os)
kycap_add_test(os_environment_test SOURCES os_environment_test.cpp LIBS kycap_os)
