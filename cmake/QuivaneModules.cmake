# Precompiled headers. Most sources include nlohmann/json.hpp, fmt and (tests) GoogleTest, whose parsing
# costs seconds per file. Modules and tests each share one precompiled header, built once by a small host
# target that has the same flags: GCC takes a precompiled header only from a compilation with the same
# options and macros, and silently parses the text instead otherwise (-Winvalid-pch reports that).
# -DQUIVANE_PCH=OFF (or CMAKE_DISABLE_PRECOMPILE_HEADERS) builds without them, which shows a missing #include.
set(QUIVANE_PCH_HEADERS
    <algorithm> <array> <cmath> <cstddef> <cstdint> <functional> <map> <memory> <optional> <string>
    <string_view> <utility> <vector> <fmt/format.h> <nlohmann/json.hpp>
    ${PROJECT_SOURCE_DIR}/core/util/json_instances.hpp)

function(quivane_pch_host name)
    set(src ${PROJECT_BINARY_DIR}/generated/${name}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Host of a precompiled header shared by other targets.\n")
    add_library(${name} OBJECT ${src})
    target_link_libraries(${name} PRIVATE ${ARGN})
    target_precompile_headers(${name} PRIVATE ${QUIVANE_PCH_HEADERS})
endfunction()

# Makes `target` use the precompiled header of `host` (created on first use).
function(quivane_use_pch target host)
    if(NOT QUIVANE_PCH)
        return()
    endif()
    if(NOT TARGET ${host})
        if(host STREQUAL "quivane_pch_tests")
            quivane_pch_host(${host} quivane_fmt nlohmann_json::nlohmann_json GTest::gtest)
            target_precompile_headers(${host} PRIVATE <gtest/gtest.h>)
        else()
            quivane_pch_host(${host} quivane_fmt nlohmann_json::nlohmann_json)
        endif()
        target_compile_options(${host} PRIVATE -Winvalid-pch)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# One static library per module folder, so that a module and its tests build without the rest.
#   quivane_module(core_parser core/parser DEPS core_model [LIBS PkgConfig::PCRE2])
# Sources are the folder's .cpp files (not recursive); headers sit beside them and are included as
# "core/parser/lexer.hpp" from the repository root.
function(quivane_module name dir)
    cmake_parse_arguments(M "" "" "DEPS;LIBS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    if(srcs)
        add_library(${name} STATIC ${srcs})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
        target_link_libraries(${name} PUBLIC ${M_DEPS} ${M_LIBS})
        quivane_use_pch(${name} quivane_pch_modules)
        if(NOT QUIVANE_UNITY_MODULES EQUAL 1)
            set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUIVANE_UNITY_MODULES})
            if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
                # g++ reads every file of a batch but the first as a header, where a type that holds one of
                # the file's own unnamed-namespace types draws this warning; it is no fault in a source file.
                target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
            endif()
        endif()
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
        target_link_libraries(${name} INTERFACE ${M_DEPS} ${M_LIBS})
    endif()
    set_property(GLOBAL APPEND PROPERTY QUIVANE_MODULES ${name})
endfunction()

# Embeds a data file into a target through the assembler's .incbin, which is fast for large files.
#   quivane_embed(core_engine api_catalog_json ${CMAKE_CURRENT_SOURCE_DIR}/api_catalog.json)
# gives the header "embedded/api_catalog_json.hpp" declaring quivane::embedded::api_catalog_json_text(), a
# std::string_view over the bytes (a NUL byte follows them).
function(quivane_embed target symbol file)
    set(out_dir ${PROJECT_BINARY_DIR}/generated/embedded)
    file(WRITE ${out_dir}/${symbol}.hpp.in
"#pragma once
#include <string_view>
extern \"C\" const char quivane_embed_${symbol}_begin[];
extern \"C\" const char quivane_embed_${symbol}_end[];
namespace quivane::embedded {
inline std::string_view ${symbol}_text() {
    return {quivane_embed_${symbol}_begin,
            static_cast<std::size_t>(quivane_embed_${symbol}_end - quivane_embed_${symbol}_begin)};
}
}
")
    configure_file(${out_dir}/${symbol}.hpp.in ${out_dir}/${symbol}.hpp COPYONLY)
    file(WRITE ${out_dir}/${symbol}.cpp.in
"__asm__(\".section .rodata\\n.balign 16\\n.global quivane_embed_${symbol}_begin\\nquivane_embed_${symbol}_begin:\\n.incbin \\\"${file}\\\"\\n.global quivane_embed_${symbol}_end\\nquivane_embed_${symbol}_end:\\n.byte 0\\n.previous\\n\");
")
    configure_file(${out_dir}/${symbol}.cpp.in ${out_dir}/${symbol}.cpp COPYONLY)
    # The unit is one assembler statement: the target's precompiled header would only cost seconds to load.
    set_source_files_properties(${out_dir}/${symbol}.cpp TARGET_DIRECTORY ${target} PROPERTIES
        OBJECT_DEPENDS ${file} SKIP_PRECOMPILE_HEADERS ON)
    target_sources(${target} PRIVATE ${out_dir}/${symbol}.cpp)
endfunction()

# Test, benchmark and fuzzing programs find the program's modules in the build folder (tests/module_folder.cpp);
# the program itself looks only beside itself and in its install prefix.
function(quivane_modules_from_build target)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/module_folder.cpp)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/tests/module_folder.cpp TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_DEFINITIONS QUIVANE_MODULE_BUILD_DIR="${PROJECT_BINARY_DIR}/cli"
                   SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# A GoogleTest executable from tests/<dir>/*.cpp, linked with the given modules. SHARDS splits a slow
# program into that many ctest tests (see quivane_add_gtest).
#   quivane_test(test_parser tests/parser DEPS core_parser [SHARDS 3])
function(quivane_test name dir)
    cmake_parse_arguments(T "" "SHARDS" "DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    if(NOT srcs)
        return()
    endif()
    add_executable(${name} ${srcs})
    quivane_modules_from_build(${name})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        QUIVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUIVANE_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
    target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock)
    quivane_use_pch(${name} quivane_pch_tests)
    if(NOT QUIVANE_UNITY_TESTS EQUAL 1)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUIVANE_UNITY_TESTS})
    endif()
    quivane_add_gtest(${name} SHARDS ${T_SHARDS} ENVIRONMENT QUIVANE_NO_SYSTEM_FONTS=1)
endfunction()

# Registers a GoogleTest program with ctest: as one test, or as SHARDS tests that each run every SHARDS-th
# case (GoogleTest's own sharding) so that a slow program still spreads over the cores. A process per program
# rather than per case, because starting a sanitized program costs more than most cases. The output keeps
# only failures and the totals (--gtest_brief); run the program itself to see every case. main() in
# tests/test_main.cpp, linked here, fails a program that ran no case.
#   quivane_add_gtest(test_cases SHARDS 4 [ENVIRONMENT NAME=VALUE...])
function(quivane_add_gtest target)
    cmake_parse_arguments(G "" "SHARDS" "ENVIRONMENT" ${ARGN})
    if(NOT TARGET quivane_test_main)
        add_library(quivane_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/test_main.cpp)
        target_link_libraries(quivane_test_main PUBLIC GTest::gtest)
    endif()
    target_link_libraries(${target} PRIVATE quivane_test_main)
    if(NOT G_SHARDS OR G_SHARDS EQUAL 1)
        add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
        if(G_ENVIRONMENT)
            set_tests_properties(${target} PROPERTIES ENVIRONMENT "${G_ENVIRONMENT}")
        endif()
        return()
    endif()
    math(EXPR last "${G_SHARDS} - 1")
    foreach(i RANGE ${last})
        add_test(NAME ${target}/${i} COMMAND ${target} --gtest_brief=1)
        # A clean build has no timing history yet; sharded programs are the slow ones, so start them first.
        set_tests_properties(${target}/${i} PROPERTIES
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${G_SHARDS};GTEST_SHARD_INDEX=${i};${G_ENVIRONMENT}" COST 1000)
    endforeach()
endfunction()
