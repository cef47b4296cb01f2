#pragma once

namespace vantorel {

/// A root for objects that are held or sorted without their type being known. The containers are typed, so a class
/// needs this base only for that purpose.
class ZoObject {
public:
    virtual ~ZoObject() = default;

    /// Negative when this object sorts before the other, 0 when they are equal, positive when it sorts after it.
    virtual int compare(const ZoObject& /*other*/) const { return 0; }

protected:
    ZoObject() = default;
    ZoObject(const ZoObject&) = default;
    ZoObject& operator=(const ZoObject&) = default;
};

} // namespace vantorel
