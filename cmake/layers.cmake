# One static library per layer, lowest first. Every .cpp of a layer's folder
# (subfolders included) joins its target, so a new file needs no CMake edit.
# A layer links the one below it; the include check (tools/check_layers.sh,
# run as the ctest "layers") keeps the sources to the same order.
#
#   qorhost -> qorinterval -> qorseries -> qorevents -> qoreval -> qorfront
#
# The modules link qorfront; the kernel links qorhost and qorinterval only.
function(qor_layer target dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  add_library(${target} STATIC ${_srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  if(ARGN)
    target_link_libraries(${target} PUBLIC ${ARGN})
  endif()
endfunction()

qor_layer(qorhost     host)
qor_layer(qorinterval interval qorhost)
qor_layer(qorseries   series   qorinterval)
qor_layer(qorevents   events   qorseries)
qor_layer(qoreval     eval     qorevents)
qor_layer(qorfront    front    qoreval)

# The grammar's named numbers (action codes, option slots, flags), shared by
# the kernel's parser and the modules' statement handlers, are generated
# from the grammar into the host layer's include folder.
set(QOR_GENERATED ${CMAKE_BINARY_DIR}/generated)
set(_names ${QOR_GENERATED}/host/grammar_names.h)
add_custom_command(OUTPUT ${_names}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QOR_GENERATED}/host
  COMMAND qorgrammargen ${CMAKE_SOURCE_DIR}/front/grammar/statements.grammar names ${_names}
  DEPENDS qorgrammargen ${CMAKE_SOURCE_DIR}/front/grammar/statements.grammar
  COMMENT "Generating the grammar's named numbers"
  VERBATIM)
target_sources(qorhost PRIVATE ${_names})
target_include_directories(qorhost PUBLIC ${QOR_GENERATED})
