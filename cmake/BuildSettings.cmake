# Everything fixed at build time. Defaults are the release values; test and
# demo builds override them on the command line.
set(VELNOR_DIRECTORY_ENDPOINT "https://app.velnor.kr/api/desktop/workspaces"
    CACHE STRING "Absolute https URL of the workspace directory resource")
set(VELNOR_UPDATE_MANIFEST_ENDPOINT "https://releases.velnor.kr/storage/v1/object/public/desktop-releases/latest.json"
    CACHE STRING "Absolute https URL of the release manifest")
set(VELNOR_UPDATER_PUBLIC_KEY "@VELNOR_DEFAULT_PUBKEY@"
    CACHE STRING "Base64 of the whole minisign public-key file that signs releases")
set(VELNOR_UPDATE_TARGET "linux-x86_64" CACHE STRING "Key of this build in the manifest's platforms object")
set(VELNOR_EXTRA_CA_PEM_FILE ""
    CACHE FILEPATH "Test/demo only: PEM file of an extra trust anchor embedded into the binary; empty for release")

if(VELNOR_UPDATER_PUBLIC_KEY STREQUAL "@VELNOR_DEFAULT_PUBKEY@")
  file(READ "${CMAKE_CURRENT_LIST_DIR}/release-key.pub.b64" _pk)
  string(STRIP "${_pk}" _pk)
  set(VELNOR_UPDATER_PUBLIC_KEY "${_pk}" CACHE STRING "Base64 of the whole minisign public-key file that signs releases" FORCE)
endif()

set(VELNOR_EXTRA_CA_PEM "")
if(VELNOR_EXTRA_CA_PEM_FILE)
  file(READ "${VELNOR_EXTRA_CA_PEM_FILE}" VELNOR_EXTRA_CA_PEM)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELNOR_EXTRA_CA_PEM_FILE}")
endif()
