# Writes a C++ source that holds the PNG files as byte arrays, so that the program carries its
# icons inside itself. Called with -DOUTPUT=<file> -DICON_DIR=<folder of the PNG files>.
file(GLOB ICONS ${ICON_DIR}/*.png)
set(entries "")
set(arrays "")
foreach(icon IN LISTS ICONS)
  get_filename_component(name ${icon} NAME_WE)
  file(READ ${icon} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char k${name}[] = {${bytes}};\n")
  string(APPEND entries "    {\"${name}\", k${name}, sizeof k${name}},\n")
endforeach()
file(WRITE ${OUTPUT}.new
  "// Generated from resources/icons by EmbedIcons.cmake.\n"
  "#include \"resources/IconData.h\"\n\n"
  "namespace {\n${arrays}}  // namespace\n\n"
  "const EmbeddedIcon kEmbeddedIcons[] = {\n${entries}};\n"
  "const size_t kEmbeddedIconCount = sizeof kEmbeddedIcons / sizeof kEmbeddedIcons[0];\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
