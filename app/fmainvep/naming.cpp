// The new-name rule: header, shooting date and time, and the rest of the old name after its first "_".
#include <string>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"

namespace renamer {

const char* const kNameFormatNames[3] = {"srcName", "[Hdr]YYYYMMJJ-HHMMSS_[<_!srcName]",
                                         "YYYY/[Hdr]YYYYMMJJ-HHMMSS_[<_!srcName]"};

std::string BuildNewName(int NameFormat, const std::string& OldName, const std::string& Header, TDateTime Date) {
  if ((NameFormat != 1 && NameFormat != 2) || Date == 0) return OldName;
  const std::string stem = Header + DateToYMD(Date) + "-" + TimeToHMSPlain(Date);
  // A name that already starts with its stem was renamed before and is kept.
  std::string result = OldName.compare(0, stem.size(), stem) == 0 ? OldName
                                                                   : stem + "_" + DeleteUpToChar(OldName, '_');
  if (NameFormat == 2) result = DateToYMD(Date).substr(0, 4) + PathDelim + result;
  return result;
}

}  // namespace renamer
