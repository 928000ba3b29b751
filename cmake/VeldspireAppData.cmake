# The application's data files, made at build time in the folder where the
# application is built (VELDSPIRE_APP_DIR), where it looks for them:
#   style/standard.vdstyle           the default style sheet (from style/)
#   font/*.ttf                       the DejaVu fonts and the CJK fallback font
#                                    of the Debian packages, and the icon font
#                                    VozidoIcons.ttf made from font/icons
#   VD_Arrow-RGB-256x256.png         the window icon, drawn from
#                                    app/icons/VD_Arrow-RGB.svg by svg2png
#   maps/wrenmouth.vdm1              the sample town, written by maketown
# Nothing of this is kept in git. The target zure_data makes them all.
set(VELDSPIRE_APP_DIR ${PROJECT_BINARY_DIR}/app)
set(VELDSPIRE_SAMPLE_TOWN ${VELDSPIRE_APP_DIR}/maps/wrenmouth.vdm1)
set(VELDSPIRE_ICON_FONT ${VELDSPIRE_APP_DIR}/font/VozidoIcons.ttf)
set(VELDSPIRE_WINDOW_ICON ${VELDSPIRE_APP_DIR}/VD_Arrow-RGB-256x256.png)
set(VELDSPIRE_STANDARD_STYLE ${VELDSPIRE_APP_DIR}/style/standard.vdstyle)

# Fonts of the Debian packages (fonts-dejavu-core, fonts-dejavu-extra,
# fonts-droid-fallback), copied under the names the application loads.
set(_veldspire_fonts
  DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSans-Oblique.ttf DejaVuSerif.ttf DejaVuSerif-Bold.ttf
  DejaVuSerif-Italic.ttf DejaVuSerif-BoldItalic.ttf)
set(_veldspire_data_outputs)
foreach(font ${_veldspire_fonts})
  find_file(VELDSPIRE_FONT_${font} ${font} PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED)
  add_custom_command(OUTPUT ${VELDSPIRE_APP_DIR}/font/${font}
    COMMAND ${CMAKE_COMMAND} -E copy ${VELDSPIRE_FONT_${font}} ${VELDSPIRE_APP_DIR}/font/${font}
    DEPENDS ${VELDSPIRE_FONT_${font}} VERBATIM)
  list(APPEND _veldspire_data_outputs ${VELDSPIRE_APP_DIR}/font/${font})
endforeach()
find_file(VELDSPIRE_FONT_DROID DroidSansFallbackFull.ttf PATHS /usr/share/fonts/truetype/droid NO_DEFAULT_PATH
          REQUIRED)
add_custom_command(OUTPUT ${VELDSPIRE_APP_DIR}/font/DroidSansFallback.ttf
  COMMAND ${CMAKE_COMMAND} -E copy ${VELDSPIRE_FONT_DROID} ${VELDSPIRE_APP_DIR}/font/DroidSansFallback.ttf
  DEPENDS ${VELDSPIRE_FONT_DROID} VERBATIM)
list(APPEND _veldspire_data_outputs ${VELDSPIRE_APP_DIR}/font/DroidSansFallback.ttf)

# The icon font, made by FontForge (fontforge-nox) from the glyph sources.
find_program(VELDSPIRE_FONTFORGE fontforge REQUIRED)
file(GLOB _veldspire_icon_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/font/icons/*.svg)
add_custom_command(OUTPUT ${VELDSPIRE_ICON_FONT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELDSPIRE_APP_DIR}/font
  COMMAND ${VELDSPIRE_FONTFORGE} -quiet -lang=py -script ${PROJECT_SOURCE_DIR}/scripts/make_icon_font.py
          ${PROJECT_SOURCE_DIR}/font/icons ${VELDSPIRE_ICON_FONT}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make_icon_font.py ${_veldspire_icon_sources} VERBATIM)
list(APPEND _veldspire_data_outputs ${VELDSPIRE_ICON_FONT})

add_custom_command(OUTPUT ${VELDSPIRE_STANDARD_STYLE}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/style/standard.vdstyle ${VELDSPIRE_STANDARD_STYLE}
  DEPENDS ${PROJECT_SOURCE_DIR}/style/standard.vdstyle VERBATIM)
list(APPEND _veldspire_data_outputs ${VELDSPIRE_STANDARD_STYLE})

add_custom_command(OUTPUT ${VELDSPIRE_WINDOW_ICON}
  COMMAND svg2png ${PROJECT_SOURCE_DIR}/app/icons/VD_Arrow-RGB.svg ${VELDSPIRE_WINDOW_ICON} 256 256
  DEPENDS svg2png ${PROJECT_SOURCE_DIR}/app/icons/VD_Arrow-RGB.svg VERBATIM)
list(APPEND _veldspire_data_outputs ${VELDSPIRE_WINDOW_ICON})

add_custom_command(OUTPUT ${VELDSPIRE_SAMPLE_TOWN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELDSPIRE_APP_DIR}/maps
  COMMAND maketown ${VELDSPIRE_SAMPLE_TOWN}
  DEPENDS maketown VERBATIM)
list(APPEND _veldspire_data_outputs ${VELDSPIRE_SAMPLE_TOWN})

add_custom_target(zure_data ALL DEPENDS ${_veldspire_data_outputs})
