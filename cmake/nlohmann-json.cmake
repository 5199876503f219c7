# kqjson: nlohmann-json (header only) as an interface target. Its headers come
# in through a folder of their own so that the Windows cross build, which must
# not see the rest of /usr/include, finds them too.
find_path(KQ_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT KQ_NLOHMANN_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev (scripts/install-deps.sh)")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/json-include)
file(CREATE_LINK ${KQ_NLOHMANN_JSON_INCLUDE}/nlohmann ${CMAKE_BINARY_DIR}/json-include/nlohmann SYMBOLIC)
add_library(kqjson INTERFACE)
target_include_directories(kqjson SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/json-include)
