#pragma once

namespace wispline {

class AppLocalizations;

// Implemented by the object that provides the texts to everything beneath it (the shell);
// AppLocalizations::of finds the nearest one among an object and its parents.
class LocalizationScope {
public:
    virtual ~LocalizationScope() = default;
    virtual const AppLocalizations &localizations() const = 0;
};

} // namespace wispline
