// The script header: the file named by argument 1 and its six lines.

#include "base/console.h"
#include "driver/driver.h"
#include "platform/platform.h"

using Base::Lit;

namespace Driver {

void ReadScriptHeader() {
    if (Platform::OpenTextFile(Platform::ArgText(1)) != 0) {
        Base::WriteChar(Base::Bel);
        Base::WriteText(Lit("    ERROR opening Script file !\n"));
        Base::WriteEndOfLine();
        Platform::ExitProcess(ExitScriptNotOpened);
    }
    // The six header lines and the port come with the serial driver.
}

}  // namespace Driver
