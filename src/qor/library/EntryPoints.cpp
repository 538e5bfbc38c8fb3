/*
 * Exposes the class registry to C callers through opaque heap handles and status codes, and writes
 * or removes the per-user registration file. A caller gets a factory handle by class identifier,
 * creates object handles from it, and gives each handle back once through its own release
 * function. Handles and server locks are counted in two atomics, which `QorDllCanUnloadNow` reads
 * together with the live object count.
 */
#include "qor/library/EntryPoints.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qor/core/automation/Identifiers.h"
#include "qor/core/automation/Registry.h"
#include "qor/library/Startup.h"
#include "qor/platform/filelock/FolderLock.h"
#include "qor/platform/fs/FileOps.h"

// Borrows the registry's description: releasing the factory deletes the handle and leaves `cls`
// alone.
struct qor_factory {
  const qor::ClassInfo* cls;
};

// Holds its own `ObjectPtr` and nothing of the factory, so the factory may be released before the
// objects it made.
struct qor_object {
  qor::ObjectPtr object;
};

namespace {

std::atomic<long> g_locks{0};
std::atomic<long> g_handles{0};  // factories and objects handed out through this interface

namespace fs = std::filesystem;

// An empty variable counts as unset. With HOME=/home/user and no XDG_CONFIG_HOME the folder is
// /home/user/.config/qorbasic; without HOME either, it is .config under the current directory.
fs::path RegistrationFile() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".config";
  }
  return base / "qorbasic" / (std::string(qor::ids::kLibraryName) + ".reg");
}

// The file this code was loaded from, for the in-process server entries.
std::string ModulePath() {
  Dl_info info{};
  // The address of a function defined here makes `dladdr` name the module that contains this code,
  // whichever program loaded it.
  if (dladdr(reinterpret_cast<void*>(&QorDllRegisterServer), &info) && info.dli_fname) {
    std::error_code ec;
    // The loader may report a relative path or a symbolic link, which would mean little to a later
    // reader of the file. If it cannot be resolved, the reported name is used as it is.
    fs::path p = fs::canonical(info.dli_fname, ec);
    return ec ? std::string(info.dli_fname) : p.string();
  }
  return std::string();
}

std::string RegistrationText() {
  const std::string module = ModulePath();
  std::string out = "; Registrations of " + std::string(qor::ids::kLibraryName) + ", written by QorDllRegisterServer\n";
  out += "[TypeLib\\" + std::string(qor::ids::kTypeLibrary) + "]\n";
  out += "Name=" + std::string(qor::ids::kLibraryName) + "\nVersion=" + std::string(qor::ids::kTypeLibraryVersion) +
         "\nPath=" + module + "\n\n";
  for (const qor::ClassInfo* c : qor::Registry::Classes()) {
    // Only classes a caller can ask for by identifier get sections.
    if (c->instancing == qor::Instancing::Private || c->clsid.empty()) continue;
    out += "[CLSID\\" + std::string(c->clsid) + "]\n";
    out += "Class=" + c->name + "\nProgID=" + c->ProgId() + "\nInterface=" + std::string(c->iid) +
           "\nInprocServer32=" + module + "\nThreadingModel=Apartment\nTypeLib=" + std::string(qor::ids::kTypeLibrary) +
           "\n\n";
    // The reverse entry, from programmatic identifier to class identifier, so a reader can start
    // from either one.
    out += "[" + c->ProgId() + "]\nCLSID=" + std::string(c->clsid) + "\n\n";
  }
  // Earlier interface versions that callers may still ask for, and the enumerations.
  out += "[Interface\\" + std::string(qor::ids::kQorCadenasV0) + "]\nName=QorCadenas___v0\nAliasOf=_QorCadenas\n\n";
  out += "[Interface\\" + std::string(qor::ids::kStringBuilderV0) +
         "]\nName=StringBuilder___v0\nAliasOf=_StringBuilder\n\n";
  out += "[Enum\\" + std::string(qor::ids::kESelectTypeImage) + "]\nName=eSelectTypeImage\n\n";
  out += "[Enum\\" + std::string(qor::ids::kEnumFilter) + "]\nName=enumFILTER\n";
  return out;
}

}  // namespace

extern "C" int32_t QorDllRegisterServer(void) {
  qor::StartLibrary();
  try {
    fs::path file = RegistrationFile();
    // The folder has to exist before the file can be written into it, and on a first registration
    // it may not.
    fs::create_directories(file.parent_path());
    const std::string text = RegistrationText();
    // Held to the end of the block, so it covers the write. `QorDllUnregisterServer` takes the
    // lock on the same path before removing the file.
    qor::platform::FolderLock lock(file.string());
    qor::platform::WriteFileAtomically(
        file.string(), std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return QOR_S_OK;
  } catch (...) {
    return QOR_SELFREG_E_CLASS;
  }
}

extern "C" int32_t QorDllUnregisterServer(void) {
  std::error_code ec;
  const fs::path file = RegistrationFile();
  qor::platform::FolderLock lock(file.string());
  // A file that is already gone is no error for `fs::remove`, so unregistering twice still returns
  // `QOR_S_OK`.
  fs::remove(file, ec);
  return ec ? QOR_SELFREG_E_CLASS : QOR_S_OK;
}

extern "C" int32_t QorDllGetClassObject(const char* clsid, qor_factory** factory) {
  qor::StartLibrary();
  // The output pointer is checked and cleared before `clsid` is looked at, so every later failure
  // return leaves the caller with a null factory.
  if (!factory) return QOR_E_POINTER;
  *factory = nullptr;
  if (!clsid) return QOR_E_POINTER;
  const qor::ClassInfo* c = qor::Registry::FindByClsid(clsid);
  if (!c || !c->factory || c->instancing == qor::Instancing::Private) return QOR_CLASS_E_CLASSNOTAVAILABLE;
  *factory = new qor_factory{c};
  ++g_handles;
  return QOR_S_OK;
}

extern "C" int32_t QorDllCanUnloadNow(void) {
  // One unreleased factory is enough for `QOR_S_FALSE`, even when no object was ever created from
  // it.
  return qor::Object::LiveCount() == 0 && g_locks == 0 && g_handles == 0 ? QOR_S_OK : QOR_S_FALSE;
}

extern "C" int32_t QorFactoryCreateInstance(qor_factory* factory, qor_object** object) {
  if (!factory || !object) return QOR_E_POINTER;
  *object = nullptr;
  // Exceptions must not cross the C interface, so they become `QOR_E_FAIL`. The count rises only
  // after the object and its handle exist, so a failed creation leaves it unchanged and `*object`
  // null.
  try {
    *object = new qor_object{factory->cls->factory()};
    ++g_handles;
    return QOR_S_OK;
  } catch (...) {
    return QOR_E_FAIL;
  }
}

extern "C" int32_t QorFactoryLockServer(qor_factory* factory, int lock) {
  if (!factory) return QOR_E_POINTER;
  // The count belongs to the whole library, not to the factory passed in: two locks and one unlock
  // leave 1. An unlock with none outstanding is ignored and still succeeds.
  if (lock) {
    ++g_locks;
  } else if (g_locks > 0) {
    --g_locks;
  }
  return QOR_S_OK;
}

extern "C" void QorFactoryRelease(qor_factory* factory) {
  if (!factory) return;
  delete factory;
  --g_handles;
}

extern "C" const char* QorObjectClassName(const qor_object* object) {
  // A null handle and a handle with an empty pointer both give null.
  return object && object->object ? object->object->Class().name.c_str() : nullptr;
}

extern "C" void QorObjectRelease(qor_object* object) {
  if (!object) return;
  delete object;
  --g_handles;
}
