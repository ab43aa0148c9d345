/*
 * Names an object's most derived class for error texts: the type's mangled name is demangled
 * through the C++ ABI, then cut after its last "::".
 */
#include "platform/base/object.hpp"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace platform {

std::string TObject::ClassName() const
{
    return ClassNameOf(typeid(*this));
}

std::string TObject::ClassNameOf(const std::type_info& AType)
{
    const char* mangled = AType.name();
    int status = 0;
    // The ABI allocates the demangled text with malloc, so std::free releases it.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    // When demangling fails (status not 0), the mangled name is used as it is.
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Drop namespaces: "platform::TJSONObject" reads as "TJSONObject".
    auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

} // namespace platform
