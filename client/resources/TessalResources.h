#pragma once

#include <QString>

// The desktop client's compiled-in resources: the images under ":/images/",
// the map document's images at the resource root (beside "map.qml"), and the
// fontconfig alias that maps the Windows font families the forms name to
// installed families of the same metrics (":/fonts/tessal-fonts.conf").
class TessalResources final
{
public:
    // Registers the resources (they live in a static library, so without this
    // call the linker leaves them out) and loads the font alias into the
    // process's fontconfig configuration. Call it first thing in main and in
    // every test that shows widgets, before the first font is resolved: fonts
    // resolved earlier keep the family they got. Calling it again does no harm.
    // Returns false, with the reason in p_pError, when the alias could not be
    // loaded; the images are registered in any case.
    static bool init(QString *p_pError = nullptr);

    static QString fontAliasPath();

private:
    TessalResources() = delete;
};
