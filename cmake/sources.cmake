# Sources of the shared module code: every .cpp of the subsystem folders.
foreach(dir host front interval series events eval)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  target_sources(qorcore PRIVATE ${_srcs})
endforeach()
