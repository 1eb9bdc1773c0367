# The Windows build's tests from the suite's own sources, run under Wine by
# make test-windows (scripts/windows/wine-tests.sh); tests/windows holds the
# cases that are Windows' own. A program
# of the suite is here when its subject is not Linux-only and it does not play
# the far end of a port itself (a pseudo-terminal, ser2net, a child that drops
# its privileges); docs/windows.md ("Tests under Wine") names every other one
# and why.
set(_tests ${PROJECT_SOURCE_DIR}/tests)

# The protocol as values: frames, checksums, the command set.
add_executable(tst_link_protocol ${_tests}/link/tst_link_protocol.cpp)
target_include_directories(tst_link_protocol PRIVATE ${_tests}/link)
target_link_libraries(tst_link_protocol PRIVATE nxr_protocol nxr_test_support Qt6::Test)
nxr_add_qtest(link_protocol tst_link_protocol)

# Telnet with the COM-PORT option, and the network ports' URLs.
add_executable(tst_link_rfc2217 ${_tests}/link/tst_link_rfc2217.cpp)
target_link_libraries(tst_link_rfc2217 PRIVATE nxr_link Qt6::Test)
nxr_add_qtest(link_rfc2217 tst_link_rfc2217)

# nxr300's arguments read into requests.
add_executable(tst_cli_request ${_tests}/cli/tst_cli_request.cpp)
target_link_libraries(tst_cli_request PRIVATE nxr_cli_commands nxr_cli_request nxr_provision Qt6::Test)
nxr_add_qtest(cli_request tst_cli_request)

# nxr300's results rendered from their values, in each language and as JSON.
add_executable(tst_cli_render ${_tests}/cli/tst_cli_render.cpp)
target_link_libraries(tst_cli_render PRIVATE nxr_cli_request nxr_provision nxr_text Qt6::Test)
nxr_add_qtest(cli_render tst_cli_render)

# One reader's provisioning, as a state machine against scripted readers.
add_executable(tst_provision_machine ${_tests}/cli/tst_provision_machine.cpp)
target_link_libraries(tst_provision_machine PRIVATE nxr_provision nxr_protocol Qt6::Test)
nxr_add_qtest(provision_machine tst_provision_machine)

# The message table in the three languages.
add_executable(tst_text_messagetable ${_tests}/text/tst_text_messagetable.cpp)
target_link_libraries(tst_text_messagetable PRIVATE nxr_text nxr_settings Qt6::Test)
nxr_add_qtest(text_messagetable tst_text_messagetable)

# The window under Wine's own window system (Xvfb behind it): a scan and a
# card read through the simulated reader on a COM port.
add_executable(tst_ui_comport ${_tests}/ui/tst_ui_comport.cpp)
target_link_libraries(tst_ui_comport PRIVATE nxr_window Qt6::Test)
nxr_use_window_form(tst_ui_comport)
add_test(NAME ui_comport COMMAND tst_ui_comport)
set_tests_properties(ui_comport PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=windows" TIMEOUT 300)

# The second program of the settings' two-copies case.
add_executable(settings-saver ${_tests}/settings/settings_saver.cpp)
target_link_libraries(settings-saver PRIVATE nxr_settings Qt6::Core)
