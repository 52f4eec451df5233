# corvane_module(NAME <target> OUTPUT <file name without .so> SOURCES <files...>)
#
# A module's code is built once as a static library `<target>_code`, which the tests link
# together with the scripted host, and once more as the loadable `<OUTPUT>.so`, which adds
# the exported entry (entry.cpp of the module) and the forwarders to whichever host attached it.
# A module of the modules/ folder is built into the module folder (CORVANE_MODULE_OUTPUT_DIR)
# and installed into CORVANE_INSTALL_MODULEDIR; one built elsewhere (a test's probe) is neither.
function(corvane_module)
  cmake_parse_arguments(M "" "NAME;OUTPUT;ENTRY" "SOURCES;LIBS" ${ARGN})
  add_library(${M_NAME}_code STATIC ${M_SOURCES})
  target_link_libraries(${M_NAME}_code PUBLIC host_client ${M_LIBS})
  target_include_directories(${M_NAME}_code PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  corvane_layer(${M_NAME}_code)
  add_library(${M_NAME} MODULE ${M_ENTRY})
  target_link_libraries(${M_NAME} PRIVATE ${M_NAME}_code)
  set_target_properties(${M_NAME} PROPERTIES PREFIX "" OUTPUT_NAME ${M_OUTPUT}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # Each module keeps its own forwarders: bind its Host* calls inside the .so, never to
  # another module's or the host program's copy.
  target_link_options(${M_NAME} PRIVATE -Wl,-Bsymbolic -Wl,--exclude-libs,ALL)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^modules/")
    set_target_properties(${M_NAME} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CORVANE_MODULE_OUTPUT_DIR})
    install(TARGETS ${M_NAME} LIBRARY DESTINATION ${CORVANE_INSTALL_MODULEDIR})
  endif()
endfunction()
