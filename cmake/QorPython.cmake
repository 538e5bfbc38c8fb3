# Finds what the Python module needs: an interpreter with its development files, and pybind11.
# Debian's own interpreter (/usr/bin/python3) is preferred over one earlier on PATH, so the
# module, its tests and the bench see the Debian packages (python3-numpy, python3-pil) beside
# it; -DPython3_EXECUTABLE=... chooses another.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
if(Python3_FOUND)
  set(PYBIND11_FINDPYTHON ON)
  find_package(pybind11 CONFIG QUIET)
endif()
if(Python3_FOUND AND pybind11_FOUND)
  set(QOR_PYTHON_DEFAULT ON)
endif()
