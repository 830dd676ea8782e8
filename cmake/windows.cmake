# The Windows build (cmake/mingw-w64.cmake): header-only libraries from the
# build machine, the C++ runtime beside the programs, the Wine checks.

# nlohmann-json and CLI11 are header-only: their Debian headers serve the
# cross build too. Only their own folders are put on the include path (the
# build machine's /usr/include holds another C library's headers).
set(_qor_headers ${CMAKE_BINARY_DIR}/third-party-include)
file(MAKE_DIRECTORY ${_qor_headers})
foreach(_lib nlohmann_json CLI11)
  if(_lib STREQUAL nlohmann_json)
    set(_header nlohmann/json.hpp)
  else()
    set(_header CLI/CLI.hpp)
  endif()
  find_path(_qor_dir_${_lib} ${_header} PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT _qor_dir_${_lib})
    message(FATAL_ERROR "${_header} not found: install the Debian package of ${_lib}")
  endif()
  get_filename_component(_folder ${_header} DIRECTORY)
  file(CREATE_LINK ${_qor_dir_${_lib}}/${_folder} ${_qor_headers}/${_folder} SYMBOLIC)
  add_library(${_lib}::${_lib} INTERFACE IMPORTED)
  set_target_properties(${_lib}::${_lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_qor_headers}
                                                     INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${_qor_headers})
endforeach()

# The kernel and the modules share one C++ runtime (exceptions cross from a
# module into the kernel), so it is linked as DLLs and shipped beside qor.exe.
add_link_options(-shared-libgcc)
set(QOR_RUNTIME_DLLS)
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "${_dll} of ${CMAKE_CXX_COMPILER} not found")
  endif()
  file(REAL_PATH ${_path} _path)
  list(APPEND QOR_RUNTIME_DLLS ${_path})
endforeach()
