# Cross build for 32-bit x86 Linux. The programs are linked statically, so that an x86-64 kernel
# runs them as they are, with no 32-bit libraries installed and no emulator (qemu-i386 cannot
# start processes).
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(linux_triplet i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
