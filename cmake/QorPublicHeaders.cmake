# The public API: the headers of the public classes and of the core and platform types their
# members take. Only these are installed, and in the tree the libraries a user links show only
# these (through a folder of links to them), so a user never reaches a private header.
set(QOR_PUBLIC_HEADERS
  core/runtime/Export.h core/runtime/ErrorInfo.h core/runtime/UserPrompt.h core/runtime/Regional.h
  core/value/Text.h core/value/Variant.h core/value/Collection.h core/value/ValueOps.h
  core/value/StringBuilder.h core/value/Variable.h
  core/automation/Object.h core/automation/Dispatch.h core/automation/Registry.h core/automation/Describe.h
  platform/raster/Rgb.h platform/raster/RasterOps.h platform/gdi/Gdi.h platform/pictures/Picture.h
  platform/windows/Form.h platform/windows/PictureBox.h platform/windows/ControlsCollection.h
  platform/fs/FileSystemObject.h platform/fs/FileListBox.h platform/dialog/OpenFileDialog.h
  config/QorDividirSeccion.h params/QorParametro.h params/QorParametros.h text/QorCadenas.h
  files/QorSistemaArchivos.h archive/QorZip.h imaging/dib/cImage.h imaging/jpeg/cJpeg.h
  imaging/dialog/CDImage.h imaging/io/Pictures.h
  library/Startup.h library/Prompts.h library/EntryPoints.h)

# qorbasic/version.h is made from cmake/version.h.in with the project's version, the one
# place the version is set. It sits beside the public headers, and core's sources reach it
# through core's include root.
set(QOR_VERSION_HEADER ${PROJECT_BINARY_DIR}/generated/qorbasic/version.h)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in ${QOR_VERSION_HEADER} @ONLY)

set(QOR_PUBLIC_INCLUDE_DIR ${PROJECT_BINARY_DIR}/public)
file(REMOVE_RECURSE ${QOR_PUBLIC_INCLUDE_DIR})
foreach(h ${QOR_PUBLIC_HEADERS})
  get_filename_component(dir ${QOR_PUBLIC_INCLUDE_DIR}/qor/${h} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/qor/${h} ${QOR_PUBLIC_INCLUDE_DIR}/qor/${h} SYMBOLIC)
endforeach()
file(CREATE_LINK ${PROJECT_BINARY_DIR}/generated/qorbasic ${QOR_PUBLIC_INCLUDE_DIR}/qorbasic SYMBOLIC)

function(qor_install_public_headers)
  foreach(h ${QOR_PUBLIC_HEADERS})
    get_filename_component(dir ${h} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/src/qor/${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qor/${dir}
      COMPONENT development)
  endforeach()
  install(FILES ${QOR_VERSION_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qorbasic COMPONENT development)
endfunction()

# Each public header compiles on its own with nothing but the public headers in reach: none
# of them includes a private one.
function(qor_check_public_headers)
  set(sources)
  foreach(h ${QOR_PUBLIC_HEADERS} version.h)
    string(MAKE_C_IDENTIFIER ${h} name)
    set(src ${PROJECT_BINARY_DIR}/public_check/${name}.cpp)
    set(text "#include \"qor/${h}\"\n")
    if(h STREQUAL "version.h")
      set(text "#include \"qorbasic/version.h\"\n")
    endif()
    set(old "")
    if(EXISTS ${src})
      file(READ ${src} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${src} ${text})
    endif()
    list(APPEND sources ${src})
  endforeach()
  add_library(qorbasic_public_headers OBJECT ${sources})
  target_include_directories(qorbasic_public_headers PRIVATE ${QOR_PUBLIC_INCLUDE_DIR})
  target_compile_options(qorbasic_public_headers PRIVATE ${QOR_WARNINGS})
endfunction()
