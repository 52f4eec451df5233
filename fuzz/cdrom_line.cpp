// A CD-ROM area's listing: "NAME size MM-DD-YY description", no directory search.
#include "fuzz/support/listing_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzsupport::ScanListing(data, size, 1);
}
