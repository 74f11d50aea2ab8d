// Fuzzes the manifest's reader and the field escaping under it. The input is
// the lines of a manifest (split on '\n', the first numbered 3, as after the
// form's line and the header), each given to ManifestIndex::AddLine in each
// form (form 3 in UTF-8 and in cp932), one index a form, then Finish; and
// the whole input is one field for EscapeField and UnescapeField, and one
// key's bytes, and one field, for cp932's TextEncoding::Field and FromField.
//
// A line taken in form 3 must be one an export writes, byte for byte, and
// one of an earlier form must read back the same once written anew; every
// field written is UTF-8 with no control in it. After Finish the
// index holds exactly the keys whose lines agree and whose file (case
// ignored) no other such key names, each found by its key; no file it lists
// leaves DIR or is one of the export's own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Encoding.h"
#include "FuzzCheck.h"
#include "Text.h"
#include "export/Manifest.h"
#include "export/NameRules.h"

namespace {

// A taken line as the harness reads it, apart from the reader.
struct Line {
  std::string key, file, sha256, name;
  uint64_t bytes = 0;
  bool null = false;
  // Two lines of one key agree when they give it the same entry.
  bool operator==(const Line &o) const {
    return file == o.file && bytes == o.bytes && sha256 == o.sha256 && null == o.null &&
           name == o.name;
  }
};

const TextEncoding &Cp932() {
  static const TextEncoding *const cp932 = [] {
    auto *encoding = new TextEncoding;
    std::string error;
    CHECK(encoding->Open("cp932", &error));
    return encoding;
  }();
  return *cp932;
}

// Whether `text` is all UTF-8 characters.
NO_COVERAGE bool IsUtf8(std::string_view text) {
  char32_t code;
  for (size_t i = 0, n; i < text.size(); i += n)
    if ((n = Utf8CharacterAt(text, i, &code)) == 0) return false;
  return true;
}

// Reads back a line AddLine took in `form` (form 3's keys and names in
// `encoding`), and checks that it is what an export writes for those
// fields: form 3's byte for byte, an earlier form's once written anew.
Line Reparse(std::string_view text, ManifestForm form, const TextEncoding &encoding) {
  const std::vector<std::string_view> fields = Split(text, '\t');
  CHECK(fields.size() == (form == ManifestForm::One ? 4 : 6));
  auto take = [&](std::string_view field, std::string *bytes) {
    return form == ManifestForm::Three ? encoding.FromField(field, bytes)
                                       : UnescapeField(field, bytes);
  };
  Line line;
  CHECK(take(fields[0], &line.key));
  line.file = std::string(fields[1]);
  line.bytes = std::strtoull(std::string(fields[2]).c_str(), nullptr, 10);
  line.sha256 = std::string(fields[3]);
  if (form != ManifestForm::One) {
    line.null = fields[4] == "yes";
    CHECK(take(fields[5], &line.name));
    CHECK(!line.null || line.bytes == 0);
  }
  const std::string written =
      ManifestLine(line.key, {line.file, line.bytes, line.sha256, line.null, line.name}, encoding);
  if (form == ManifestForm::Three) CHECK(written == std::string(text) + "\n");
  if (form == ManifestForm::One) CHECK(written.substr(written.size() - 5) == "\tno\t\n");
  if (form != ManifestForm::Three) {
    ManifestIndex again(encoding);
    CHECK(again.AddLine(std::string_view(written).substr(0, written.size() - 1), 3));
    again.Finish();
    CHECK(again.size() == 1 && again.Key(0) == line.key && again.Name(0) == line.name);
  }
  return line;
}

// No byte that a terminal would take for a command: C0, DEL, C1 in UTF-8.
NO_COVERAGE bool HoldsNoControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return false;
  }
  return true;
}

void CheckField(std::string_view input) {
  const std::string escaped = EscapeField(input);
  CHECK(HoldsNoControl(escaped) && IsUtf8(escaped));
  std::string back;
  CHECK(UnescapeField(escaped, &back));
  CHECK(back == input);
  // Only the earlier form, whose raw bytes make no UTF-8, is a second one.
  if (UnescapeField(input, &back) && IsUtf8(input)) CHECK(EscapeField(back) == input);
  // The same of a key's field in a code page of two bytes a character.
  const std::string field = Cp932().Field(input);
  CHECK(HoldsNoControl(field) && IsUtf8(field));
  CHECK(Cp932().FromField(field, &back) && back == input);
  if (Cp932().FromField(input, &back)) CHECK(Cp932().Field(back) == input);
}

// The keys the index should keep: those whose lines all agree, less those
// whose file, case ignored, another such key names too.
std::map<std::string, Line> Kept(const std::multimap<std::string, Line> &taken) {
  std::map<std::string, Line> agreeing;
  for (auto at = taken.begin(); at != taken.end();) {
    const auto end = taken.upper_bound(at->first);
    bool agree = true;
    for (auto other = at; other != end; ++other) agree = agree && other->second == at->second;
    if (agree) agreeing.emplace(at->first, at->second);
    at = end;
  }
  std::map<std::string, Line> kept;
  for (const auto &[key, line] : agreeing) {
    bool shared = false;
    for (const auto &[otherKey, other] : agreeing)
      shared = shared || (otherKey != key && SameFolded(other.file, line.file));
    if (!shared) kept.emplace(key, line);
  }
  return kept;
}

}  // namespace

// The index of the input's lines in `form`, against what the harness reads.
static void CheckIndex(std::string_view input, ManifestForm form, const TextEncoding &encoding);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  CheckField(input);

  for (const ManifestForm form : {ManifestForm::One, ManifestForm::Two, ManifestForm::Three})
    CheckIndex(input, form, Utf8Encoding());
  CheckIndex(input, ManifestForm::Three, Cp932());
  return 0;
}

static void CheckIndex(std::string_view input, ManifestForm form, const TextEncoding &encoding) {
  ManifestIndex index(encoding);
  std::multimap<std::string, Line> taken;
  size_t refused = 0;
  uint32_t number = 3;
  for (std::string_view text : Split(input, '\n')) {
    if (index.AddLine(text, number++, form)) {
      Line line = Reparse(text, form, encoding);
      taken.emplace(line.key, std::move(line));
    } else {
      ++refused;
    }
  }
  index.Finish();

  const std::map<std::string, Line> kept = Kept(taken);
  CHECK(index.size() == kept.size());
  for (size_t i = 0; i < index.size(); ++i) {
    CHECK(index.Find(index.Key(i)) == i);
    CHECK(i == 0 || index.Key(i - 1) < index.Key(i));
    const auto want = kept.find(std::string(index.Key(i)));
    CHECK(want != kept.end());
    CHECK(index.File(i) == want->second.file && index.Bytes(i) == want->second.bytes &&
          index.Sha256(i) == want->second.sha256 && index.Null(i) == want->second.null &&
          index.Name(i) == want->second.name);
    CHECK(IsExportedPath(index.File(i)));
    CHECK(!IsOwnFileName(index.File(i)));
    for (size_t j = 0; j < i; ++j) CHECK(!SameFolded(index.File(i), index.File(j)));
  }
  // Every line left out is named, and every key dropped, in one line of text.
  size_t keys = 0;
  for (auto at = taken.begin(); at != taken.end(); at = taken.upper_bound(at->first)) ++keys;
  CHECK(index.problemCount() >= refused + (keys > kept.size()));
  CHECK(index.problems().size() ==
        std::min(index.problemCount(), ManifestIndex::MaxShownProblems));
  for (const std::string &problem : index.problems())
    CHECK(HoldsNoControl(problem) && IsUtf8(problem));
}
