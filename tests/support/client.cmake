# Test helpers of the shared client code (web, settings) and the main program.
target_sources(tavlo_testsupport PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/fakehttpserver.h ${CMAKE_CURRENT_LIST_DIR}/fakehttpserver.cpp
)

# A registry of the shared objects for tests that run without a program's application object.
add_library(tavlo_testregistry STATIC
    ${CMAKE_CURRENT_LIST_DIR}/testregistry.h ${CMAKE_CURRENT_LIST_DIR}/testregistry.cpp
)
target_include_directories(tavlo_testregistry PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(tavlo_testregistry PUBLIC tavlo_web tavlo_settings tavlo_session tavlo_date tavlo_testsupport Qt5::Test)

# tavlo_client_test(<area> <name> [libraries...]): one Qt Test executable <name>.cpp in CTest
# as <area>_<name>, with the registry, the fake server and the real service at hand.
function(tavlo_client_test area name)
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE tavlo_testregistry ${ARGN})
    add_test(NAME ${area}_${name} COMMAND ${name})
    set_tests_properties(${area}_${name} PROPERTIES TIMEOUT 120)
endfunction()
