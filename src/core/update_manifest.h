#pragma once
// The statement an operator signs when publishing an update, next to the signature over the
// installer itself: which application it is for, its version, and the SHA-256 and size of the
// installer. The service hands its signature out as "manifest_signature"; the wallet rebuilds the
// text from the update answer and its own application key, so a version, digest or size that was
// not signed together can never pass (an old genuine installer offered as a newer version fails).
//
// The text, in UTF-8 (all of it ASCII), every line ended by "\n":
//   tovrin-update-manifest 1
//   application_key=<application key>
//   version=<version>
//   sha256=<SHA-256 of the installer, 64 lower-case hexadecimal digits>
//   size=<the installer's size in bytes, decimal, no leading zeros>
#include <optional>
#include <string>
#include <string_view>

namespace tovr {

/// The text above, or nullopt when a field does not have its form: the application key 1 to 128
/// letters, digits, "_", "-" or "."; the version 1 to 9 digits per component, components joined
/// by single dots; the SHA-256 64 lower-case hexadecimal digits; the size 1 to 20 digits without
/// a leading zero (just "0" for an empty file).
std::optional<std::string> update_manifest_text(std::string_view application_key,
                                                std::string_view version, std::string_view sha256,
                                                std::string_view size);

}  // namespace tovr
