# The automation hook that end-to-end tests drive the window with. Test builds only: the shipped
# program never carries it (scripts/test.sh turns it on, scripts/run.sh keeps it off).
include_guard(GLOBAL)
option(TAVLO_AUTOMATION "Compile the test-only automation hook into tavlo" OFF)
if(TAVLO_AUTOMATION)
    add_library(tavlo_automation STATIC
        ${CMAKE_CURRENT_LIST_DIR}/automationhook.h ${CMAKE_CURRENT_LIST_DIR}/automationhook.cpp
    )
    target_include_directories(tavlo_automation PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
    target_link_libraries(tavlo_automation PUBLIC Qt5::Core Qt5::Network Qt5::Qml Qt5::Quick)
    target_compile_definitions(tavlo_automation INTERFACE TAVLO_AUTOMATION)
    target_link_libraries(tavlo PRIVATE tavlo_automation)
endif()
