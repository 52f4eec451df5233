# corvane_npm_ci(DIR <folder> STAMP <var> COMMENT <text>): installs the npm packages of the calling
# folder's package.json, exactly as its package-lock.json pins them (`npm ci`), into <folder> of
# the build tree at build time; <var> is set to the file that marks the install, for DEPENDS.
function(corvane_npm_ci)
  cmake_parse_arguments(ARG "" "DIR;STAMP;COMMENT" "" ${ARGN})
  find_program(NPM npm REQUIRED)
  set(stamp ${ARG_DIR}/node_modules/.package-lock.json)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/package.json
            ${CMAKE_CURRENT_SOURCE_DIR}/package-lock.json ${ARG_DIR}
    COMMAND ${NPM} ci --prefix ${ARG_DIR} --no-audit --no-fund --ignore-scripts --loglevel=error
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/package.json ${CMAKE_CURRENT_SOURCE_DIR}/package-lock.json
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
  set(${ARG_STAMP} ${stamp} PARENT_SCOPE)
endfunction()
