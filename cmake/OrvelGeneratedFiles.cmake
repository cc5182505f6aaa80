# Files that a configure generates are written only when their text changes:
# a file written again with the same text looks new to the build, which then
# regenerates what depends on it and relinks the programs on every configure
# (and scripts/run configures at every start).

# Writes `content` to `path` unless the file holds exactly that already.
function(orvel_write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

# One text file per "<id><TAB><text>" line of `strings` (UTF-8; "\n" in a text
# stands for a line break) in `folder`, named <id>.txt; files of ids that are
# no longer listed are removed. Sets `files_var` to the files and
# `entries_var` to their resource-list lines (alias STRING/<id>, path
# relative to the folder's parent).
function(orvel_write_language_strings strings folder files_var entries_var)
  file(STRINGS "${strings}" lines ENCODING UTF-8)
  file(GLOB stale "${folder}/*")
  set(files "")
  set(entries "")
  get_filename_component(name "${folder}" NAME)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9]+)\t(.*)$")
      set(id "${CMAKE_MATCH_1}")
      string(REPLACE "\\n" "\n" text "${CMAKE_MATCH_2}")
      set(file "${folder}/${id}.txt")
      orvel_write_if_changed("${file}" "${text}")
      list(APPEND files "${file}")
      list(REMOVE_ITEM stale "${file}")
      string(APPEND entries "    <file alias=\"STRING/${id}\">${name}/${id}.txt</file>\n")
    endif()
  endforeach()
  if(stale)
    file(REMOVE ${stale})
  endif()
  set(${files_var} "${files}" PARENT_SCOPE)
  set(${entries_var} "${entries}" PARENT_SCOPE)
endfunction()
