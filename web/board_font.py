# The board's font for the page: Carlito cut to the letters a Polish or Western page
# shows, as WOFF2. Its licence reserves the name for the whole font, so the cut one
# goes by another family name.
#   board_font.py SOURCE.ttf OUT.woff2 FAMILY
import sys
from fontTools import subset
from fontTools.ttLib import TTFont
src, dst, family = sys.argv[1:4]
options = subset.Options()
options.flavor = 'woff2'
options.layout_features = ['*']
options.name_IDs = ['*']
font = TTFont(src)
subsetter = subset.Subsetter(options)
subsetter.populate(unicodes=list(range(0x20, 0x7F)) + list(range(0xA0, 0x180)) + [0x2026, 0x2013, 0x2014, 0x201E, 0x201D])
subsetter.subset(font)
style = font['name'].getDebugName(2)
for record in font['name'].names:
    if record.nameID in (1, 16):
        record.string = family
    elif record.nameID == 4:
        record.string = family + ' ' + style
    elif record.nameID == 6:
        record.string = family.replace(' ', '') + '-' + style
    elif record.nameID == 3:
        record.string = family + ' ' + style
font.flavor = 'woff2'
font.save(dst)
