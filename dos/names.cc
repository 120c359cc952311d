// DOS 8.3 names and FCB-style wildcard templates.
#include "dos/names.h"

#include <string>

#include "dos/internal.h"

namespace dos::detail {
namespace {

// Only upper-case letters pass, so callers upper-case a name before checking it. Digits, every
// byte from 128 up and the listed punctuation are allowed too; space, dot, the wildcards and
// lower-case letters are all rejected.
bool is_name_char(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  if (c >= 128) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
    case '-': case '@': case '^': case '_': case '`': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

// Splits a name at its one dot into base and extension; false when there
// is more than one dot.
bool split_extension(const std::string& s, std::string* base, std::string* ext, bool* had_dot) {
  // The first dot splits the name: "README" gives base "README" with no dot, "A.TXT" gives "A" and
  // "TXT", and "A.B.C" fails at the second search.
  auto dot = s.find('.');
  *had_dot = dot != std::string::npos;
  if (!*had_dot) {
    *base = s;
    ext->clear();
    return true;
  }
  if (s.find('.', dot + 1) != std::string::npos) return false;
  *base = s.substr(0, dot);
  *ext = s.substr(dot + 1);
  return true;
}

// One field of a template: `*` fills the rest with `?`, later characters are
// ignored. False for a field too long or a character DOS forbids.
bool field_template(const std::string& field, std::size_t width, std::string* out) {
  if (field.size() > width) return false;
  std::string t;
  for (char ch : field) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '*') {
      t.append(width - t.size(), '?');
      break;
    }
    if (c != '?' && !is_name_char(c)) return false;
    t.push_back(ch);
  }
  // Characters after `*` are still checked for validity.
  for (char ch : field) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '*' && c != '?' && !is_name_char(c)) return false;
  }
  // After a '*' the field is already full, so this appends nothing.
  t.append(width - t.size(), ' ');
  *out = t;
  return true;
}

// Expects a valid DOS name (base of at most 8, extension of at most 3), so the padding counts
// never go negative. "A.TXT" becomes "A" plus seven spaces plus "TXT"; "." and ".." are padded as
// they are.
std::string eleven(const std::string& name) {
  if (name == "." || name == "..") return name + std::string(11 - name.size(), ' ');
  auto dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  base.append(8 - base.size(), ' ');
  ext.append(3 - ext.size(), ' ');
  return base + ext;
}

}  // namespace

bool is_dos_name(const std::string& name) {
  std::string base, ext;
  bool had_dot;
  if (!split_extension(name, &base, &ext, &had_dot)) return false;
  if (base.empty() || base.size() > 8) return false;
  // A dot needs one to three extension characters after it, so "A." is rejected here.
  if (had_dot && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base + ext) {
    if (!is_name_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

Device device_named(std::string_view component) {
  // Only the part before the first dot is checked, so "nul.txt" and "Con" both name devices.
  std::string_view base = component.substr(0, component.find('.'));
  if (base.size() < 3 || base.size() > 4) return Device::kNone;
  std::string name = upper_ascii(base);
  if (name == "NUL") return Device::kNul;
  if (name == "CON") return Device::kCon;
  if (name == "PRN" || name == "AUX") return Device::kAbsent;
  if (name.size() == 4 && ((name.compare(0, 3, "COM") == 0 && name[3] >= '1' && name[3] <= '4') ||
                           (name.compare(0, 3, "LPT") == 0 && name[3] >= '1' && name[3] <= '3'))) {
    return Device::kAbsent;
  }
  return Device::kNone;
}

bool make_template(const std::string& component, std::string* templ) {
  std::string c = upper_ascii(component);
  // "FOO." is "FOO"; "A.TXT." keeps its second dot and so matches nothing.
  if (!c.empty() && c.find('.') == c.size() - 1 && c != ".") c.pop_back();
  if (c.empty()) return false;
  std::string base, ext;
  bool had_dot;
  if (!split_extension(c, &base, &ext, &had_dot)) return false;
  // ".TXT" fails here. "." has an empty base and ".." has two dots, so neither becomes a template.
  if (base.empty()) return false;
  std::string tb, te;
  if (!field_template(base, 8, &tb) || !field_template(ext, 3, &te)) return false;
  *templ = tb + te;
  return true;
}

bool template_matches(const std::string& templ, const std::string& name) {
  std::string e = eleven(name);
  for (std::size_t i = 0; i < 11; ++i) {
    if (templ[i] != '?' && templ[i] != e[i]) return false;
  }
  return true;
}

}  // namespace dos::detail

namespace dos {

std::string upper_ascii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = upper_ascii(c);
  return upper;
}

bool has_wildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool matches_every_name(const std::string& component) {
  std::string templ;
  // "*.*" and "*.?*" both expand to eleven '?', so they pass. "*.TXT" keeps "TXT" and does not.
  return detail::make_template(component, &templ) && templ.find_first_not_of('?') == std::string::npos;
}

// Looks only at the text after the last backslash, slash or colon and drops the extension:
// "C:\dir\lpt1.txt" gives "LPT1", and a name that is not a device gives "".
std::string device_name(const std::string& name) {
  std::size_t cut = name.find_last_of("\\/:");
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (detail::device_named(last) == detail::Device::kNone) return "";
  return upper_ascii(last.substr(0, last.find('.')));
}

}  // namespace dos
