# Real game jars for the development service's --game-jars option: small Java sources compiled at
# build time into <build>/dev-game/<server id>/<service path>. The end-to-end suite serves them and
# starts them with this machine's JVM. scripts/setup.sh installs the JDK that builds them.
find_package(Java 17 COMPONENTS Development)
if(NOT Java_JAVAC_EXECUTABLE OR NOT Java_JAR_EXECUTABLE)
  message(STATUS "No JDK 17 (javac, jar): the real-JVM end-to-end tests will fail; scripts/setup.sh installs it")
  return()
endif()

set(HALVANE_DEV_GAME_DIR ${CMAKE_BINARY_DIR}/dev-game)
set(HALVANE_DEV_GAME_SOURCES ${CMAKE_SOURCE_DIR}/tools/dev-service/game)

# One jar holding one class: the game's entry point (kind "main") or a class that gives the
# library its own package ("marker"). A module name becomes the jar's Automatic-Module-Name.
function(halvane_dev_game_jar served class kind module)
  string(MAKE_C_IDENTIFIER "${served}" id)
  set(work ${CMAKE_BINARY_DIR}/dev-game-build/${id})
  string(REGEX REPLACE "\\.[^.]+$" "" GAME_PACKAGE "${class}")
  string(REGEX REPLACE "^.*\\." "" GAME_CLASS "${class}")
  string(REPLACE "." "/" package_dir "${GAME_PACKAGE}")
  if(kind STREQUAL "main")
    set(template ${HALVANE_DEV_GAME_SOURCES}/GameMain.java.in)
  else()
    set(template ${HALVANE_DEV_GAME_SOURCES}/Marker.java.in)
  endif()
  set(source ${work}/src/${package_dir}/${GAME_CLASS}.java)
  configure_file(${template} ${source} @ONLY)
  set(manifest_args)
  if(module)
    file(WRITE ${work}/manifest.txt "Automatic-Module-Name: ${module}\n")
    set(manifest_args --manifest ${work}/manifest.txt)
  endif()
  set(out ${HALVANE_DEV_GAME_DIR}/${served})
  get_filename_component(out_dir ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${work}/classes
    COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -d ${work}/classes ${source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${Java_JAR_EXECUTABLE} --create --file ${out} ${manifest_args} -C ${work}/classes .
    DEPENDS ${source} ${template}
    COMMENT "Building the development game jar ${served}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY HALVANE_DEV_GAME_JARS ${out})
endfunction()

# Emberwild, NeoForge layout: the bootstrap launcher, the secure jar handler, the jar-in-jar file
# systems and the five asm jars go on the module path; the rest on the class path or nowhere.
set(neo emberwild/libraries)
halvane_dev_game_jar(emberwild/minecraft.jar net.minecraft.client.main.Main marker "")
halvane_dev_game_jar(${neo}/cpw/mods/bootstraplauncher/2.0.2/bootstraplauncher-2.0.2.jar
  cpw.mods.bootstraplauncher.BootstrapLauncher main cpw.mods.bootstraplauncher)
halvane_dev_game_jar(${neo}/cpw/mods/securejarhandler/3.0.8/securejarhandler-3.0.8.jar
  cpw.mods.jarhandler.SecureJar marker cpw.mods.securejarhandler)
halvane_dev_game_jar(${neo}/net/neoforged/JarJarFileSystems/0.4.1/JarJarFileSystems-0.4.1.jar
  net.neoforged.jarjar.nio.JarJarFileSystem marker JarJarFileSystems)
halvane_dev_game_jar(${neo}/org/ow2/asm/asm/9.7/asm-9.7.jar org.objectweb.asm.ClassReader marker org.objectweb.asm)
halvane_dev_game_jar(${neo}/org/ow2/asm/asm-commons/9.7/asm-commons-9.7.jar
  org.objectweb.asm.commons.Remapper marker org.objectweb.asm.commons)
halvane_dev_game_jar(${neo}/org/ow2/asm/asm-tree/9.7/asm-tree-9.7.jar
  org.objectweb.asm.tree.ClassNode marker org.objectweb.asm.tree)
halvane_dev_game_jar(${neo}/org/ow2/asm/asm-util/9.7/asm-util-9.7.jar
  org.objectweb.asm.util.Printer marker org.objectweb.asm.util)
halvane_dev_game_jar(${neo}/org/ow2/asm/asm-analysis/9.7/asm-analysis-9.7.jar
  org.objectweb.asm.tree.analysis.Analyzer marker org.objectweb.asm.tree.analysis)
halvane_dev_game_jar(${neo}/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-universal.jar
  net.neoforged.neoforge.common.NeoForge marker "")
halvane_dev_game_jar(${neo}/com/google/code/gson/gson/2.10.1/gson-2.10.1.jar com.google.gson.Gson marker "")
halvane_dev_game_jar(${neo}/org/apache/commons/commons-lang3/3.14.0/commons-lang3-3.14.0.jar
  org.apache.commons.lang3.StringUtils marker "")
halvane_dev_game_jar(${neo}/com/google/guava/guava/32.1.2-jre/guava-32.1.2-jre.jar
  com.google.common.base.Preconditions marker "")
halvane_dev_game_jar(${neo}/net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar joptsimple.OptionParser marker "")

# Duskforge, Legacy layout: everything on the class path, led by the jar the server prepends.
set(legacy duskforge/libraries)
halvane_dev_game_jar(duskforge/minecraft.jar net.minecraft.client.Minecraft marker "")
halvane_dev_game_jar(${legacy}/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar
  net.minecraft.launchwrapper.Launch main "")
halvane_dev_game_jar(${legacy}/net/minecraftforge/forge/1.7.10-10.13.4.1614/forge-1.7.10-10.13.4.1614-universal.jar
  cpw.mods.fml.common.launcher.FMLTweaker marker "")
halvane_dev_game_jar(${legacy}/org/ow2/asm/asm-all/5.0.3/asm-all-5.0.3.jar org.objectweb.asm.ClassWriter marker "")
halvane_dev_game_jar(${legacy}/com/google/guava/guava/17.0/guava-17.0.jar com.google.common.collect.Lists marker "")
halvane_dev_game_jar(${legacy}/org/lwjgl/lwjgl/lwjgl/2.9.1/lwjgl-2.9.1.jar org.lwjgl.Sys marker "")
halvane_dev_game_jar(duskforge/extra/a.jar halvane.extra.Prepended marker "")

get_property(jars GLOBAL PROPERTY HALVANE_DEV_GAME_JARS)
add_custom_target(halvane_dev_game ALL DEPENDS ${jars})
if(TARGET halvane_e2e_tests)
  add_dependencies(halvane_e2e_tests halvane_dev_game)
  target_compile_definitions(halvane_e2e_tests PRIVATE HALVANE_DEV_GAME_JARS="${HALVANE_DEV_GAME_DIR}")
endif()
