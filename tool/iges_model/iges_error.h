// The one error type of the IGES model loader: what went wrong and, where
// it concerns one entity, the DE number of that entity.
#ifndef ZANITDI_IGES_ERROR_H
#define ZANITDI_IGES_ERROR_H

#include <stdexcept>
#include <string>

namespace zanitdi_iges {

class IgesError : public std::runtime_error {
public:
    // de_number 0: the problem concerns the file as a whole.
    IgesError(int de_number, const std::string& message)
        : std::runtime_error(de_number > 0 ? "DE " + std::to_string(de_number) + ": " + message : message),
          de_number_(de_number) {}

    int de_number() const { return de_number_; }

private:
    int de_number_;
};

// An entity whose references cannot be followed to an end within the
// loader's limits: pointers or transformation matrices that form a cycle,
// nesting or a matrix chain deeper than the limit, references repeated so
// many times over that the model would not fit. The entity is left out
// with the reason (what(), without the DE number) and the rest of the file
// is loaded.
class IgesEntityError : public IgesError {
public:
    IgesEntityError(int de_number, const std::string& reason) : IgesError(de_number, reason), reason_(reason) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

}  // namespace zanitdi_iges

#endif
