# The three libraries are layers: platform <- framework <- service. Each one exposes only its own
# folder, so code can include its own layer and the layers below it (through what it links), and
# an include of a layer above it does not compile. Includes keep their "platform/...",
# "framework/...", "service/..." form: the folder is reached through a link of that name in a
# directory of its own in the build tree.
#
# The folders of platform/ are layers in the same way (mirovandel_platform_folder): each is
# compiled seeing its own folder and the folders below it that it names, so two folders cannot
# include each other: the second of the pair would have to name the first, and CMake refuses a
# cycle of names.

# The directory that holds only a link named FOLDER (such as "platform" or "platform/base") to
# the source folder FOLDER.
function(mirovandel_folder_root FOLDER OUT)
  string(REPLACE "/" "_" name ${FOLDER})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  if(NOT IS_SYMLINK ${root}/${FOLDER})
    get_filename_component(parent ${root}/${FOLDER} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${FOLDER} ${root}/${FOLDER} SYMBOLIC)
  endif()
  set(${OUT} ${root} PARENT_SCOPE)
endfunction()

# TARGET (a library named like its folder) exposes its folder to itself and its users.
function(mirovandel_layer TARGET)
  mirovandel_folder_root(${TARGET} root)
  target_include_directories(${TARGET} PUBLIC ${root})
endfunction()

# platform/FOLDER's sources as the object library platform_FOLDER, which sees its own folder and
# the folders named after it (their object libraries, linked), and platform_deps.
function(mirovandel_platform_folder FOLDER)
  set(target platform_${FOLDER})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/${FOLDER}/*.cpp)
  add_library(${target} OBJECT ${sources})
  mirovandel_folder_root(platform/${FOLDER} root)
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC platform_deps)
  foreach(below IN LISTS ARGN)
    target_link_libraries(${target} PUBLIC platform_${below})
  endforeach()
endfunction()
