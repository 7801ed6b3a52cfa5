// Base classes of the download component family and the "LInfo" credentials record.
#include "acClasses.h"

#include <cstdint>

namespace {

// Mixed with the record's length byte to give the scrambling mask.
constexpr uint8_t kLInfoScramble = 0xA7;
// Capping the user name at 254 bytes keeps the length byte n = 1 + size at most 255, so it fits in
// one unsigned byte.
constexpr size_t kLInfoMaxBytes = 254;  // user name and password together

}  // namespace

bool TacPersistent::IsDesigning() const {
    return FComponent != nullptr && FComponent->IsDesigning();
}

TacComponent::TacComponent(rtl::TComponent* AOwner) : rtl::TComponent(AOwner), FOwnerForm(AOwner) {}

void TacComponent::SetOwnerForm(rtl::TComponent* Value) {
    if (Value != FOwnerForm) FOwnerForm = Value;
}

rtl::TComponent* TacComponent::GetOwnerForm() const {
    // rfind from position 0 is a prefix test: an owner of class "TFormMain" is returned, one whose
    // name only contains "TForm" further in is not.
    if (FOwnerForm != nullptr && FOwnerForm->ClassName().rfind("TForm", 0) == 0) return FOwnerForm;
    return nullptr;
}

// Only the user name is written. For "bob", n = 4 and the record is n, then the masked length 3,
// then three masked bytes: five bytes in all.
std::string TacLoginComponent::WriteLInfo() const {
    if (Username.empty()) return {};
    const String user = Username.substr(0, kLInfoMaxBytes);
    const auto n = static_cast<uint8_t>(1 + user.size());
    const auto mask = static_cast<uint8_t>(n ^ kLInfoScramble);
    std::string record(1, static_cast<char>(n));
    record += static_cast<char>(static_cast<uint8_t>(user.size()) ^ mask);
    for (const char c : user) record += static_cast<char>(static_cast<uint8_t>(c) ^ mask);
    return record;
}

bool TacLoginComponent::ReadLInfo(const std::string& Record) {
    if (Record.empty()) return false;
    const auto n = static_cast<uint8_t>(Record[0]);
    // Bytes beyond the 1 + n that n covers are ignored.
    if (n == 0 || Record.size() < 1u + n) return false;
    const auto mask = static_cast<uint8_t>(n ^ kLInfoScramble);
    std::string plain;
    for (size_t i = 1; i <= n; ++i)
        plain += static_cast<char>(static_cast<uint8_t>(Record[i]) ^ mask);
    const auto userLength = static_cast<uint8_t>(plain[0]);
    // This check comes before any assignment, so a bad length leaves Username and Password
    // unchanged. Bytes after the user name become Password, which is empty for any record
    // WriteLInfo makes.
    if (1u + userLength > plain.size()) return false;
    Username = plain.substr(1, userLength);
    Password = plain.substr(1 + userLength);
    return true;
}
