# Run at install time (install(SCRIPT) in packaging/): writes the agent's
# systemd user unit for the prefix being installed into. In:
# TOLM_UNIT_TEMPLATE, TOLM_UNIT_OUT, TOLM_UNIT_AGENT (the agent below the
# prefix), TOLM_BUNDLE_ID, and CMAKE_INSTALL_PREFIX as the install sets it.
#
# systemd splits a command line at white space and reads quotes, backslash
# escapes and "%" specifiers in it: a path of other characters than these
# plain ones is quoted, with "\" and '"' escaped and "%" doubled. A line
# break cannot be written in a unit at all.
set(agent "${CMAKE_INSTALL_PREFIX}/${TOLM_UNIT_AGENT}")
if(agent MATCHES "[\n\r]")
  message(FATAL_ERROR "The agent's path holds a line break and cannot be written in its systemd unit: ${agent}")
endif()
if(NOT agent MATCHES "^[A-Za-z0-9/._+@:-]+$")
  string(REPLACE "\\" "\\\\" agent "${agent}")
  string(REPLACE "\"" "\\\"" agent "${agent}")
  string(REPLACE "%" "%%" agent "${agent}")
  set(agent "\"${agent}\"")
endif()
set(TOLM_AGENT_PATH "${agent}")
configure_file("${TOLM_UNIT_TEMPLATE}" "${TOLM_UNIT_OUT}" @ONLY)
