# The register's databases, one backend file each, built when its C library is found: AUTO (the
# default) builds what is there, so that a fresh machine without the libraries still builds
# camhost; ON stops the configuration when the library is missing; OFF leaves it out. Without a
# backend, --register says camhost was built without it.
set(CAMHOST_SQLITE AUTO CACHE STRING "The SQLite register (libsqlite3): AUTO, ON or OFF")
set(CAMHOST_POSTGRESQL AUTO CACHE STRING "The PostgreSQL register (libpq): AUTO, ON or OFF")
set_property(CACHE CAMHOST_SQLITE PROPERTY STRINGS AUTO ON OFF)
set_property(CACHE CAMHOST_POSTGRESQL PROPERTY STRINGS AUTO ON OFF)

# NAME: the cache variable's suffix; PACKAGE, TARGET: CMake's module and its imported target;
# SOURCE: the backend's file; DEBIAN: the package that holds the library and its header.
function(camhost_register_backend name package target source debian)
    set(with 0)
    if(NOT CAMHOST_${name} STREQUAL "OFF")
        find_package(${package} QUIET)
        if(TARGET ${target})
            set(with 1)
            target_sources(camhost PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/register/${source})
            target_link_libraries(camhost PRIVATE ${target})
        elseif(CAMHOST_${name} STREQUAL "ON")
            message(FATAL_ERROR "CAMHOST_${name}=ON, but ${package} was not found (${debian})")
        endif()
    endif()
    target_compile_definitions(camhost PRIVATE CAMHOST_WITH_${name}=${with})
    set(CAMHOST_WITH_${name} ${with} PARENT_SCOPE)
    if(with)
        message(STATUS "camhost register: ${package} found")
    else()
        message(STATUS "camhost register: built without ${package} (${debian})")
    endif()
endfunction()

camhost_register_backend(SQLITE SQLite3 SQLite::SQLite3 sqlite_register.cpp libsqlite3-dev)
camhost_register_backend(POSTGRESQL PostgreSQL PostgreSQL::PostgreSQL postgresql_register.cpp
    libpq-dev)
# The register works in a thread of the parent.
find_package(Threads REQUIRED)
target_link_libraries(camhost PRIVATE Threads::Threads)
