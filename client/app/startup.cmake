# Start-up, the client's bridges to the embedded Python program, the boot screen,
# the app shell and the quillmoss executable.

# The bootstrap script is compiled in, so a bundle cannot lose it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bootstrap_template.py)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/bootstrap_template.py QM_BOOTSTRAP_TEMPLATE)
configure_file(bootstrap_template.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/bootstrap_template.cpp @ONLY)

# Headless: start-up sequence, bridges and channels.
qm_add_layer(qm_startup
  SOURCES
    vane_bridge_binding.cpp
    bridge_channels.cpp
    startup.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/bootstrap_template.cpp
  DEPS
    qm_native_runtime
    qm_core
    vane_bridge_api
    Qt6::Core
    ${CMAKE_DL_LIBS}
)

if(TARGET qm_render AND TARGET qm_controls)
  # The application's extension list, from the extension folders that were built, in
  # the order they were added (qm_register_extension).
  get_property(qm_ext_targets GLOBAL PROPERTY QM_EXTENSION_TARGETS)
  get_property(qm_ext_headers GLOBAL PROPERTY QM_EXTENSION_HEADERS)
  get_property(qm_ext_factories GLOBAL PROPERTY QM_EXTENSION_FACTORIES)
  set(QM_EXTENSION_INCLUDES "")
  set(QM_EXTENSION_CALLS "")
  foreach(header ${qm_ext_headers})
    string(APPEND QM_EXTENSION_INCLUDES "#include \"${header}\"\n")
  endforeach()
  foreach(factory ${qm_ext_factories})
    string(APPEND QM_EXTENSION_CALLS "${factory}(), ")
  endforeach()
  configure_file(ruvo_extensions.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/ruvo_extensions.cpp @ONLY)

  # The boot host, the boot screen and the app shell.
  qm_add_layer(qm_shell
    SOURCES
      ruvo_generated.cpp
      ${CMAKE_CURRENT_BINARY_DIR}/ruvo_extensions.cpp
      boot_screen.cpp
      app_shell.cpp
      embedded_app.cpp
      boot_host.cpp
      app_notices.cpp
    DEPS
      qm_startup
      qm_render
      qm_parsers
      Qt6::Quick
      Qt6::Qml
      ${qm_ext_targets}
  )

  add_executable(quillmoss main.cpp)
  target_link_libraries(quillmoss PRIVATE qm_shell qm_controls)
  qm_warnings(quillmoss)
  target_compile_definitions(quillmoss PRIVATE QM_ICON_FONTS_DIR="${CMAKE_SOURCE_DIR}/client/parsers/icons/fonts")
  # Beside the bundled library, and in the build tree beside build/bridge.
  set_target_properties(quillmoss PROPERTIES
    BUILD_RPATH "$ORIGIN;$ORIGIN/../../bridge"
    INSTALL_RPATH "$ORIGIN")
  if(TARGET vane_bridge)
    add_dependencies(quillmoss vane_bridge)
  endif()
endif()
