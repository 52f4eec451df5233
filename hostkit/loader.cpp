/*
 * Finds a module file in one directory, opens it as a shared object, calls its entry and decides
 * whether the image stays mapped afterwards. The first word of a command is looked up, and the
 * opened image must export both expected symbols and report the host's interface version before
 * its entry runs. An entry may start further modules through the same loader, so the nesting depth
 * and the handles in use are counted around the call. A successful open takes one reference, which
 * is either closed after use or kept in the resident list until destruction.
 */
#include "hostkit/loader.h"
#include "dos/ascii.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace hostkit {

namespace {

// A name without path separators or NULs that names no directory: a file in the module directory.
bool IsPlainModuleName(std::string_view name) {
  // The explicit length 3 keeps the NUL in the searched set; built from the literal alone, the
  // view would stop before it.
  return !name.empty() &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         name != "." && name != "..";
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string DlError() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown error";
}

// ImageAddresses fills in base and name to say which image is sought; FindImage answers in begin
// and end, with end exclusive.
struct ImageRange {
  ElfW(Addr) base = 0;
  const char* name = nullptr;
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};

// Called by dl_iterate_phdr for one loaded object after another: 0 asks for the next, 1 stops the
// walk and becomes its result, so an overall result of 0 means that no image matched.
int FindImage(struct dl_phdr_info* info, std::size_t, void* data) {
  auto* range = static_cast<ImageRange*>(data);
  if (info->dlpi_addr != range->base || info->dlpi_name == nullptr ||
      std::string_view(info->dlpi_name) != range->name) {
    return 0;
  }
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    // The range spans the loadable segments and the gaps between them: with base 0x7000, segments
    // at 0x0 (size 0x800) and 0x1000 (size 0x500) give 0x7000 to 0x8500.
    const std::uintptr_t from = info->dlpi_addr + header.p_vaddr;
    const std::uintptr_t to = from + header.p_memsz;
    if (range->begin == 0 || from < range->begin) range->begin = from;
    range->end = std::max(range->end, to);
  }
  return 1;
}

// The address range of a loaded image, for dropping the handlers that point into it.
std::optional<std::pair<const void*, const void*>> ImageAddresses(void* handle) {
  struct link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return std::nullopt;
  ImageRange range;
  range.base = map->l_addr;
  range.name = map->l_name;
  if (::dl_iterate_phdr(FindImage, &range) == 0 || range.begin == 0) return std::nullopt;
  return std::make_pair(reinterpret_cast<const void*>(range.begin),
                        reinterpret_cast<const void*>(range.end));
}

// Loads a module file and checks its entry and interface version; the handle (and *entry), or
// nullptr with out's status and error set.
void* OpenModule(const std::string& path, host::ModuleEntry* entry, LoadResult& out) {
  ::dlerror();
  // RTLD_NOW makes an unresolved function fail here instead of in the middle of a run; RTLD_LOCAL
  // keeps a module's symbols from resolving those of modules loaded later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    out.status = LoadStatus::NotAModule;
    out.error = path + " can't be loaded: " + DlError();
    return nullptr;
  }
  auto version = reinterpret_cast<host::ModuleVersion>(::dlsym(handle, host::kVersionSymbol));
  *entry = reinterpret_cast<host::ModuleEntry>(::dlsym(handle, host::kEntrySymbol));
  // Both pointers are checked before version() is called. After a failure *entry may still point
  // into the closed image, so a caller must go by the returned handle alone.
  if (version == nullptr || *entry == nullptr) {
    ::dlclose(handle);
    out.status = LoadStatus::NotAModule;
    out.error = path + " is not a module (it has no module entry)";
    return nullptr;
  }
  if (const int got = version(); got != host::kInterfaceVersion) {
    ::dlclose(handle);
    out.status = LoadStatus::NotAModule;
    out.error = path + " is built for module interface " + std::to_string(got) +
                ", this host has " + std::to_string(host::kInterfaceVersion);
    return nullptr;
  }
  return handle;
}

}  // namespace

std::vector<std::string> SplitCommandWords(std::string_view command) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < command.size()) {
    const auto start = command.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    auto end = command.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = command.size();
    words.emplace_back(command.substr(start, end - start));
    pos = end;
  }
  return words;
}

struct ModuleLoader::Impl {
  std::string directory;
  std::vector<void*> resident;        // one reference each, closed by the destructor
  // dlopen gives the same handle for a file that is already open, so a module that starts itself
  // has a count of 2 here.
  std::map<void*, int> running;       // handles whose entry is on the call stack
  int depth = 0;
};

ModuleLoader::ModuleLoader(std::string moduleDirectory) : impl_(std::make_unique<Impl>()) {
  impl_->directory = std::move(moduleDirectory);
  if (impl_->directory.empty()) impl_->directory.push_back('.');
  if (impl_->directory.back() != '/') impl_->directory += '/';
}

ModuleLoader::~ModuleLoader() {
  for (auto it = impl_->resident.rbegin(); it != impl_->resident.rend(); ++it) ::dlclose(*it);
}

std::size_t ModuleLoader::residentCount() const { return impl_->resident.size(); }

std::optional<std::string> ModuleLoader::FindModule(std::string_view name) const {
  if (!IsPlainModuleName(name)) return std::nullopt;
  const std::string wanted = std::string(name) + ".so";
  DIR* dir = ::opendir(impl_->directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view entryName = entry->d_name;
    if (!dos::EqualNoCase(entryName, wanted)) continue;
    const std::string path = impl_->directory + std::string(entryName);
    if (!IsRegularFile(path)) continue;
    found = path;
    if (entryName == wanted) break;  // an exact spelling wins over other spellings
  }
  ::closedir(dir);
  return found;
}

// Opening still runs the module's static constructors and its version function; only the entry
// isn't called.
LoadResult ModuleLoader::Check(std::string_view name) const {
  LoadResult out;
  const auto path = FindModule(name);
  if (!path) {
    out.status = IsPlainModuleName(name) ? LoadStatus::NotFound : LoadStatus::BadName;
    out.error = "no module '" + std::string(name) + "' in " + impl_->directory;
    return out;
  }
  out.path = *path;
  host::ModuleEntry entry = nullptr;
  void* handle = OpenModule(*path, &entry, out);
  if (handle == nullptr) return out;
  ::dlclose(handle);
  out.status = LoadStatus::Ran;
  return out;
}

LoadResult ModuleLoader::Run(std::string_view command, host::HostServices& services,
                             const host::DataBlock& data) {
  return RunWords(SplitCommandWords(command), services, data);
}

LoadResult ModuleLoader::RunWords(const std::vector<std::string>& words, host::HostServices& services,
                                  const host::DataBlock& data) {
  LoadResult out;
  if (words.empty() || words[0].empty()) {
    out.status = LoadStatus::EmptyCommand;
    out.error = "no module named in the command";
    return out;
  }
  const std::string& name = words[0];
  if (!IsPlainModuleName(name)) {
    out.status = LoadStatus::BadName;
    out.error = "'" + name + "' is not a module name";
    return out;
  }
  if (impl_->depth >= kMaxNesting) {
    out.status = LoadStatus::TooDeep;
    out.error = "'" + name + "' not started: modules nested more than " +
                std::to_string(kMaxNesting) + " deep";
    return out;
  }
  const auto path = FindModule(name);
  if (!path) {
    out.status = LoadStatus::NotFound;
    out.error = "no module '" + name + "' in " + impl_->directory;
    return out;
  }
  out.path = *path;

  host::ModuleEntry entry = nullptr;
  void* handle = OpenModule(*path, &entry, out);
  if (handle == nullptr) return out;

  // argv[0] is the module's full path, then the command's words; the module may change the
  // strings in place, as a C main may.
  std::vector<std::string> args;
  args.push_back(*path);
  args.insert(args.end(), words.begin() + 1, words.end());
  std::vector<char*> argv;
  // The pointers are taken only once args is complete, since a growing vector would move its
  // strings. The closing null isn't counted in the argument count.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  ++impl_->depth;
  ++impl_->running[handle];
  out.result = entry(&services, &data, static_cast<int>(args.size()), argv.data());
  if (--impl_->running[handle] == 0) impl_->running.erase(handle);
  --impl_->depth;
  out.status = LoadStatus::Ran;

  // Looked up after the entry returns, because a nested run of the same module may have made it
  // resident meanwhile.
  const bool isResident =
      std::find(impl_->resident.begin(), impl_->resident.end(), handle) != impl_->resident.end();
  // A resident module that returns kModuleStaysLoaded again falls through, and its extra reference
  // is closed below, so the list holds one reference per module.
  if (out.result == host::kModuleStaysLoaded && !isResident) {
    impl_->resident.push_back(handle);  // this run's reference keeps it loaded
    return out;
  }
  // This reference goes. When nothing else holds the image it is unmapped, so the host must
  // first drop the handlers inside it.
  if (!isResident && impl_->running.count(handle) == 0) {
    // An outer run of the same module still needs its handlers, so they are dropped only when the
    // last active run returns. The range is read while the handle is open, as dlclose may unmap
    // the image.
    if (const auto range = ImageAddresses(handle)) {
      services.ForgetHandlersIn(range->first, range->second);
    }
  }
  ::dlclose(handle);
  return out;
}

}  // namespace hostkit
