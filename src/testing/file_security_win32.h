// What the Windows tests read and set of a file's security descriptor.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::testkit {

// Returns the owner, group and DACL of `name` in the system's security descriptor language
// ("O:...G:...D:P(A;;FA;;;WD)"); fails the test if they cannot be read.
std::wstring DescriptorText(const std::filesystem::path& name);

// Gives `name` the DACL of `sddl` as it is (the folder's inheritable entries are not worked
// out again), protected or not as `sddl` says.
void SetDacl(const std::filesystem::path& name, const std::wstring& sddl);

// Returns the SIDs, as text, of the entries of `name`'s DACL that let anyone in.
std::vector<std::wstring> AllowedSids(const std::filesystem::path& name);

// Returns the SID of the user running the tests, as text ("S-1-5-21-...").
std::wstring UserSid();

}  // namespace qv::testkit
