# Turns files into a C++ source with one byte array each and a lookup by name.
# Called in script mode: cmake -DOUT=... -DROOT=... -DFILES="a;b" -P Embed.cmake
set(_body "")
set(_table "")
set(_i 0)
string(REPLACE "|" ";" FILES "${FILES}")
foreach(f IN LISTS FILES)
  file(READ "${ROOT}/${f}" _hex HEX)
  string(LENGTH "${_hex}" _len)
  math(EXPR _n "${_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(APPEND _body "alignas(8) const unsigned char kData${_i}[] = {${_bytes} 0};\n")
  # Files are looked up by their name below web/ or assets/.
  string(REGEX REPLACE "^(web|assets)/" "" _name "${f}")
  string(APPEND _table "    {\"${_name}\", kData${_i}, ${_n}},\n")
  math(EXPR _i "${_i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from the files of web/ and assets/. Do not edit.
#include \"support/embedded.h\"
#include <cstring>
namespace velnor::embedded {
namespace {
${_body}
struct Entry { const char* name; const unsigned char* data; std::size_t size; };
const Entry kEntries[] = {
${_table}};
}  // namespace
std::optional<std::string_view> find(std::string_view name) {
  for (const Entry& e : kEntries)
    if (name == e.name) return std::string_view(reinterpret_cast<const char*>(e.data), e.size);
  return std::nullopt;
}
}  // namespace velnor::embedded
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
