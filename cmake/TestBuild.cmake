# Test builds talk to HTTPS servers that the tests start on 127.0.0.1, with a
# certificate authority generated here once per build folder. Release builds
# never include this.
set(VELNOR_TEST_CA_DIR "${PROJECT_BINARY_DIR}/test-ca")
if(NOT EXISTS "${VELNOR_TEST_CA_DIR}/ca.pem")
  file(MAKE_DIRECTORY "${VELNOR_TEST_CA_DIR}")
  execute_process(
    COMMAND openssl req -x509 -newkey rsa:2048 -nodes -days 3650
            -subj "/CN=Velnor Test CA" -keyout ca.key -out ca.pem
            -addext "basicConstraints=critical,CA:TRUE"
            -addext "keyUsage=critical,keyCertSign,cRLSign"
    WORKING_DIRECTORY "${VELNOR_TEST_CA_DIR}"
    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not generate the test CA with openssl")
  endif()
endif()
set(VELNOR_EXTRA_CA_PEM_FILE "${VELNOR_TEST_CA_DIR}/ca.pem" CACHE FILEPATH "" FORCE)
set(VELNOR_TEST_DIRECTORY_PORT 47801 CACHE STRING "Port of the test directory server")
set(VELNOR_TEST_UPDATE_PORT 47802 CACHE STRING "Port of the test release server")
set(VELNOR_DIRECTORY_ENDPOINT "https://127.0.0.1:${VELNOR_TEST_DIRECTORY_PORT}/api/desktop/workspaces" CACHE STRING "" FORCE)
set(VELNOR_UPDATE_MANIFEST_ENDPOINT "https://127.0.0.1:${VELNOR_TEST_UPDATE_PORT}/storage/v1/object/public/desktop-releases/latest.json" CACHE STRING "" FORCE)

# A throw-away release signing key: the tests sign update artifacts with it.
if(NOT EXISTS "${VELNOR_TEST_CA_DIR}/minisign.pub")
  execute_process(
    COMMAND minisign -G -W -p minisign.pub -s minisign.key
    WORKING_DIRECTORY "${VELNOR_TEST_CA_DIR}"
    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not generate the test signing key with minisign")
  endif()
endif()
file(READ "${VELNOR_TEST_CA_DIR}/minisign.pub" _pub HEX)
execute_process(COMMAND base64 -w0 "${VELNOR_TEST_CA_DIR}/minisign.pub"
                OUTPUT_VARIABLE _pub_b64 OUTPUT_STRIP_TRAILING_WHITESPACE)
set(VELNOR_UPDATER_PUBLIC_KEY "${_pub_b64}" CACHE STRING "" FORCE)
