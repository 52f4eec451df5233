// A scratch folder for fuzz targets whose code under test works on files: made once per process
// (in /dev/shm when it can be written, so that the many small writes stay in memory), removed
// with everything in it when the process ends.
#pragma once

#include <string>
#include <string_view>

namespace fuzzsupport {

// The folder's host path, ending in "/".
[[nodiscard]] const std::string& ScratchDir();

// Replaces the file `name` in the scratch folder with `bytes`; its host path.
std::string WriteScratchFile(std::string_view name, std::string_view bytes);

// The bytes of `name` in the scratch folder; empty when it is missing.
[[nodiscard]] std::string ReadScratchFile(std::string_view name);

}  // namespace fuzzsupport
