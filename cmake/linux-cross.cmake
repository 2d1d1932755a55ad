# What the Linux cross builds share: Debian's cross compiler for `linux_triplet`, the target's
# libraries and headers under /usr/<triplet>, and, where `linux_qemu` names a qemu-user program,
# the tests run through it with that sysroot (no binfmt handlers needed). The toolchain files set
# both names and include this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${linux_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${linux_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${linux_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(linux_qemu)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${linux_qemu} -L /usr/${linux_triplet})
endif()
