#include "testing/file_security_win32.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <sddl.h>

#include <gtest/gtest.h>

namespace qv::testkit {
namespace {

// The parts of a security descriptor the tests look at: owner, group and DACL.
constexpr SECURITY_INFORMATION kParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// Returns the security descriptor of `name` (owner, group, DACL), self-relative.
std::vector<char> DescriptorOf(const std::filesystem::path& name) {
  DWORD size = 0;
  ::GetFileSecurityW(name.c_str(), kParts, nullptr, 0, &size);
  std::vector<char> descriptor(size);
  if (!::GetFileSecurityW(name.c_str(), kParts, descriptor.data(), size, &size)) {
    ADD_FAILURE() << name << ": error " << ::GetLastError();
    descriptor.clear();
  }
  return descriptor;
}

// Returns `sid` as text, "?" if it cannot be written.
std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return L"?";
  std::wstring result(text);
  ::LocalFree(text);
  return result;
}

}  // namespace

std::wstring DescriptorText(const std::filesystem::path& name) {
  std::vector<char> descriptor = DescriptorOf(name);
  LPWSTR text = nullptr;
  if (descriptor.empty() || !::ConvertSecurityDescriptorToStringSecurityDescriptorW(
                                descriptor.data(), SDDL_REVISION_1, kParts, &text, nullptr))
    return L"(unreadable)";
  std::wstring result(text);
  ::LocalFree(text);
  return result;
}

void SetDacl(const std::filesystem::path& name, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr))
      << "error " << ::GetLastError();
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  const SECURITY_INFORMATION protection = (control & SE_DACL_PROTECTED)
                                              ? PROTECTED_DACL_SECURITY_INFORMATION
                                              : UNPROTECTED_DACL_SECURITY_INFORMATION;
  EXPECT_TRUE(::SetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION | protection, descriptor))
      << name << ": error " << ::GetLastError();
  ::LocalFree(descriptor);
}

std::vector<std::wstring> AllowedSids(const std::filesystem::path& name) {
  std::vector<char> descriptor = DescriptorOf(name);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (descriptor.empty() ||
      !::GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted))
    return {L"(unreadable)"};
  if (!present || dacl == nullptr) return {L"(no DACL: everyone)"};
  std::vector<std::wstring> sids;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE)
      sids.push_back(SidText(&allowed->SidStart));
  }
  return sids;
}

std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return L"?";
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  const bool ok = ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  ::CloseHandle(token);
  return ok ? SidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) : L"?";
}

}  // namespace qv::testkit
