# Channel user data: new-form messages, NC/XC legacy blocks, TS confirmations.
include(${PROJECT_SOURCE_DIR}/tests/support/builders.cmake)
orvel_add_fuzz(mcs_user_data LIBS orvel_test_builders orvel_command)
