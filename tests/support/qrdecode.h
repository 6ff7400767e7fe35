#pragma once
// Reads QR codes out of pictures with zbarimg (package zbar-tools), as a phone's camera would.
#include <string>
#include <vector>

namespace qvt {

// The texts of every QR code in the picture file's bytes (PNG, JPEG, ...), in zbarimg's order; empty when
// none is found.
std::vector<std::string> DecodeQr(const std::string& pictureBytes);

} // namespace qvt
