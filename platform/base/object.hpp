#pragma once
// Root of the object model: anything a request or response may own as its body or content.
#include <string>
#include <typeinfo>

namespace platform {

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    // Name of the most derived class, as the error texts of the framework show it.
    virtual std::string ClassName() const;

protected:
    // The name ClassName gives for an object of the class AType.
    static std::string ClassNameOf(const std::type_info& AType);
};

} // namespace platform
