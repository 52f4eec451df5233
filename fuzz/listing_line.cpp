// An ordinary area's listing: names looked up in the area's directory, new files to both lists.
#include "fuzz/support/listing_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzzsupport::ScanListing(data, size, 0);
}
