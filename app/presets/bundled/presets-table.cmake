# The presets shipped with the program, one call a preset file:
#   nx_bundled_preset(FILTER FILE NAME GOOD_FOR DESCRIPTION GROUP KEY "Parameter=value"... ...)
# Slider values are in the slider's own units; the files get the program's stored form (value x
# 1000). "Parameter:text" gives a list's choice, stored as it stands.
# FILE names the file in the filter's folder; its leading number is the preset's place in the list.

# Bokeh - Center Focus
nx_bundled_preset("Bokeh - Center Focus" 01_Gentle_Portrait "Gentle Portrait" "People and Animals"
  "A soft background blur that keeps a wide centre sharp."
  GROUP "1Bokeh Adjustments" "Blur Amount=15" "Focus Width=60" "Focus Height=60" "Transition=60"
  GROUP "2Lens Characteristics" "Blade Curvature=-20" "Rotation=30" "Creamy=0" "Highlight Boost=0" "Highlight Threshold=97" "Chromatic Aberration=0")
nx_bundled_preset("Bokeh - Center Focus" 02_Creamy_Background "Creamy Background" "Flowers and Plants"
  "A strong, creamy blur around a small sharp centre."
  GROUP "1Bokeh Adjustments" "Blur Amount=50" "Focus Width=35" "Focus Height=35" "Transition=40"
  GROUP "2Lens Characteristics" "Blade Curvature=30" "Rotation=0" "Creamy=50" "Highlight Boost=10" "Highlight Threshold=97" "Chromatic Aberration=0")
nx_bundled_preset("Bokeh - Center Focus" 03_Sparkling_Lights "Sparkling Lights" "Objects and Still Life"
  "Bright highlights bloom into discs with a little colour fringing."
  GROUP "1Bokeh Adjustments" "Blur Amount=80" "Focus Width=25" "Focus Height=25" "Transition=30"
  GROUP "2Lens Characteristics" "Blade Curvature=-50" "Rotation=45" "Creamy=-50" "Highlight Boost=30" "Highlight Threshold=99" "Chromatic Aberration=30")

# Bokeh - SLR Lens
nx_bundled_preset("Bokeh - SLR Lens" 01_Shallow_Depth "Shallow Depth" "People and Animals"
  "The subject painted near in focus, a soft blur behind it."
  GROUP "2Focal Plane Adjustments" "Focal Plane Position=32" "Depth of Field=64" "Background Blur Amount=40" "Foreground Blur Amount=20"
  GROUP "3Lens Characteristics" "Blade Curvature=-20" "Rotation=30" "Creamy=0" "Highlight Boost=0" "Highlight Threshold=97" "Chromatic Aberration=0")
nx_bundled_preset("Bokeh - SLR Lens" 02_Background_Melt "Background Melt" "Flowers and Plants"
  "Only the background melts into a creamy blur."
  GROUP "2Focal Plane Adjustments" "Focal Plane Position=16" "Depth of Field=32" "Background Blur Amount=70" "Foreground Blur Amount=0"
  GROUP "3Lens Characteristics" "Blade Curvature=30" "Rotation=0" "Creamy=50" "Highlight Boost=10" "Highlight Threshold=97" "Chromatic Aberration=0")
nx_bundled_preset("Bokeh - SLR Lens" 03_Miniature_Look "Miniature Look" "Architecture and Buildings"
  "Only the nearest subject sharp, a strong blur over all behind it."
  GROUP "2Focal Plane Adjustments" "Focal Plane Position=0" "Depth of Field=10" "Background Blur Amount=80" "Foreground Blur Amount=80"
  GROUP "3Lens Characteristics" "Blade Curvature=-50" "Rotation=60" "Creamy=-30" "Highlight Boost=20" "Highlight Threshold=99" "Chromatic Aberration=20")

# Bokeh - Selective
nx_bundled_preset("Bokeh - Selective" 01_Shallow_Depth "Shallow Depth" "People and Animals"
  "The subject painted near in focus, a soft blur behind it."
  GROUP "2Focal Plane Adjustments" "Focal Plane Position=32" "Depth of Field=64" "Background Blur Amount=40" "Foreground Blur Amount=20"
  GROUP "3Lens Characteristics" "Blade Curvature=-20" "Rotation=30" "Creamy=0" "Highlight Boost=0" "Highlight Threshold=97" "Chromatic Aberration=0"
  GROUP "4Focus Area Adjustments" "Sharpen=30" "Sharpen Radius=1" "Brightness =5" "Contrast =10" "Saturation =10")
nx_bundled_preset("Bokeh - Selective" 02_Background_Melt "Background Melt" "Flowers and Plants"
  "Only the background melts into a creamy blur."
  GROUP "2Focal Plane Adjustments" "Focal Plane Position=16" "Depth of Field=32" "Background Blur Amount=70" "Foreground Blur Amount=0"
  GROUP "3Lens Characteristics" "Blade Curvature=30" "Rotation=0" "Creamy=50" "Highlight Boost=10" "Highlight Threshold=97" "Chromatic Aberration=0"
  GROUP "5Blur Area Adjustments" "Brightness=-10" "Contrast=-10" "Saturation=-20")
nx_bundled_preset("Bokeh - Selective" 03_Miniature_Look "Miniature Look" "Architecture and Buildings"
  "Only the nearest subject sharp, a strong blur over all behind it."
  GROUP "2Focal Plane Adjustments" "Focal Plane Position=0" "Depth of Field=10" "Background Blur Amount=80" "Foreground Blur Amount=80"
  GROUP "3Lens Characteristics" "Blade Curvature=-50" "Rotation=60" "Creamy=-30" "Highlight Boost=20" "Highlight Threshold=99" "Chromatic Aberration=20"
  GROUP "6Vignette and Grain" "Vignette Strength=50" "Size=60" "Transition=50" "Add Grain=20" "Grain Size=50")

# Camera - Pinhole
nx_bundled_preset("Camera - Pinhole" 01_Soft_Pinhole "Soft Pinhole" "Nature and Landscape"
  "A light vignette and a gentle blur towards the edges."
  GROUP "1Pinhole Adjustments" "Effect Width=80" "Effect Height=80" "Strength=40" "Transition=70" "Blur Amount=20")
nx_bundled_preset("Camera - Pinhole" 02_Dark_Corners "Dark Corners" "Architecture and Buildings"
  "Deep, dark corners and a sharp centre."
  GROUP "1Pinhole Adjustments" "Effect Width=60" "Effect Height=60" "Strength=80" "Transition=50" "Blur Amount=30")
nx_bundled_preset("Camera - Pinhole" 03_Old_Box_Camera "Old Box Camera" "Black and White"
  "A small bright centre, heavy falloff and strong blur."
  GROUP "1Pinhole Adjustments" "Effect Width=50" "Effect Height=50" "Strength=100" "Transition=40" "Blur Amount=70")

# Camera - Tilt & Shift
nx_bundled_preset("Camera - Tilt & Shift" 01_Subtle_Shift "Subtle Shift" "Nature and Landscape"
  "A wide sharp band with soft blur above and below."
  GROUP "1Tilt Shift Adjustments" "Focus Area Width=40" "Transition=50" "Blur Amount=25" "Angle=0"
  GROUP "2Image Adjustments" "Brightness=0" "Contrast=0" "Saturation=0")
nx_bundled_preset("Camera - Tilt & Shift" 02_Toy_Town "Toy Town" "Architecture and Buildings"
  "A thin sharp band, strong blur and vivid colours, like a model."
  GROUP "1Tilt Shift Adjustments" "Focus Area Width=15" "Transition=30" "Blur Amount=70" "Angle=0"
  GROUP "2Image Adjustments" "Brightness=5" "Contrast=20" "Saturation=40")
nx_bundled_preset("Camera - Tilt & Shift" 03_Diagonal_Focus "Diagonal Focus" "Objects and Still Life"
  "A tilted band of focus across the picture."
  GROUP "1Tilt Shift Adjustments" "Focus Area Width=25" "Transition=40" "Blur Amount=50" "Angle=30"
  GROUP "2Image Adjustments" "Brightness=0" "Contrast=10" "Saturation=10")

# Camera - Toy
nx_bundled_preset("Camera - Toy" 01_Plastic_Lens "Plastic Lens" "People and Animals"
  "Dark corners, slight shake and warm colours."
  GROUP "1Toy Camera Aberrations" "Vignette Strength=60" "Camera Shake=10" "Camera Shake Angle=45" "Grain Amount=20"
  GROUP "2Placement Adjustments" "Region Size=50" "Transition=50" "Angle=0"
  GROUP "3Region A Color Casts" "Cyan Cast A=0" "Red Cast A=10" "Magenta Cast A=0" "Green Cast A=0" "Yellow Cast A=20" "Blue Cast A=0"
  GROUP "4Region B Color Casts" "Cyan Cast B=0" "Red Cast B=0" "Magenta Cast B=0" "Green Cast B=0" "Yellow Cast B=10" "Blue Cast B=0"
  GROUP "5Image Adjustments" "Brightness=0" "Contrast=15" "Saturation=10" "Saturation Boost=20" "Shadows=0" "Highlight=0")
nx_bundled_preset("Camera - Toy" 02_Cross_Process "Cross Process" "Objects and Still Life"
  "Green-yellow tops, blue-magenta bottoms, strong contrast."
  GROUP "1Toy Camera Aberrations" "Vignette Strength=50" "Camera Shake=0" "Camera Shake Angle=0" "Grain Amount=30"
  GROUP "2Placement Adjustments" "Region Size=50" "Transition=40" "Angle=0"
  GROUP "3Region A Color Casts" "Cyan Cast A=0" "Red Cast A=0" "Magenta Cast A=0" "Green Cast A=30" "Yellow Cast A=30" "Blue Cast A=0"
  GROUP "4Region B Color Casts" "Cyan Cast B=0" "Red Cast B=0" "Magenta Cast B=30" "Green Cast B=0" "Yellow Cast B=0" "Blue Cast B=30"
  GROUP "5Image Adjustments" "Brightness=5" "Contrast=20" "Saturation=10" "Saturation Boost=15" "Shadows=-10" "Highlight=10")
nx_bundled_preset("Camera - Toy" 03_Faded_Memory "Faded Memory" "Nature and Landscape"
  "Low contrast, washed-out colours and heavy grain."
  GROUP "1Toy Camera Aberrations" "Vignette Strength=40" "Camera Shake=20" "Camera Shake Angle=10" "Grain Amount=40"
  GROUP "2Placement Adjustments" "Region Size=60" "Transition=60" "Angle=0"
  GROUP "3Region A Color Casts" "Cyan Cast A=20" "Red Cast A=0" "Magenta Cast A=0" "Green Cast A=0" "Yellow Cast A=0" "Blue Cast A=10"
  GROUP "4Region B Color Casts" "Cyan Cast B=0" "Red Cast B=20" "Magenta Cast B=0" "Green Cast B=0" "Yellow Cast B=10" "Blue Cast B=0"
  GROUP "5Image Adjustments" "Brightness=10" "Contrast=-20" "Saturation=-30" "Saturation Boost=0" "Shadows=20" "Highlight=-10")

# Filter - Diffusion
nx_bundled_preset("Filter - Diffusion" 01_Soft_Glow "Soft Glow" "People and Animals"
  "A light glow that softens skin and highlights."
  GROUP "1Diffusion Adjustments" "Softness=30" "Diffusion=30" "Edge Transition=50")
nx_bundled_preset("Filter - Diffusion" 02_Dreamy "Dreamy" "Flowers and Plants"
  "A strong, dreamy diffusion."
  GROUP "1Diffusion Adjustments" "Softness=70" "Diffusion=60" "Edge Transition=50")
nx_bundled_preset("Filter - Diffusion" 03_Glowing_Haze "Glowing Haze" "Nature and Landscape"
  "A strong soft-focus haze over the whole picture, centre and edges alike."
  GROUP "1Diffusion Adjustments" "Softness=50" "Diffusion=80" "Edge Transition=20")

# Filter - Dual Tone
nx_bundled_preset("Filter - Dual Tone" 01_Sunset_Sky "Sunset Sky" "Nature and Landscape"
  "An orange sky above a neutral foreground."
  GROUP "1Transition Adjustments" "Region Size=40" "Transition=40" "Angle=0"
  GROUP "2Region A Adjustments" "Cyan Cast A=0" "Red Cast A=100" "Magenta Cast A=15" "Green Cast A=0" "Yellow Cast A=100" "Blue Cast A=0"
  GROUP "3Region B Adjustments" "Cyan Cast B=0" "Red Cast B=0" "Magenta Cast B=0" "Green Cast B=0" "Yellow Cast B=0" "Blue Cast B=0"
  GROUP "4Image Adjustments" "Brightness=0" "Contrast=5" "Saturation=15")
nx_bundled_preset("Filter - Dual Tone" 02_Blue_and_Gold "Blue and Gold" "Architecture and Buildings"
  "A blue top and a golden bottom."
  GROUP "1Transition Adjustments" "Region Size=50" "Transition=50" "Angle=0"
  GROUP "2Region A Adjustments" "Cyan Cast A=0" "Red Cast A=0" "Magenta Cast A=0" "Green Cast A=0" "Yellow Cast A=0" "Blue Cast A=40"
  GROUP "3Region B Adjustments" "Cyan Cast B=0" "Red Cast B=20" "Magenta Cast B=0" "Green Cast B=0" "Yellow Cast B=40" "Blue Cast B=0"
  GROUP "4Image Adjustments" "Brightness=0" "Contrast=10" "Saturation=10")
nx_bundled_preset("Filter - Dual Tone" 03_Magenta_Dusk "Magenta Dusk" "Objects and Still Life"
  "A magenta top fading into a green-tinted bottom."
  GROUP "1Transition Adjustments" "Region Size=40" "Transition=60" "Angle=0"
  GROUP "2Region A Adjustments" "Cyan Cast A=0" "Red Cast A=0" "Magenta Cast A=40" "Green Cast A=0" "Yellow Cast A=0" "Blue Cast A=10"
  GROUP "3Region B Adjustments" "Cyan Cast B=0" "Red Cast B=0" "Magenta Cast B=0" "Green Cast B=20" "Yellow Cast B=0" "Blue Cast B=0"
  GROUP "4Image Adjustments" "Brightness=-5" "Contrast=10" "Saturation=0")

# Filter - Fog
nx_bundled_preset("Filter - Fog" 01_Morning_Mist "Morning Mist" "Nature and Landscape"
  "A thin, bright mist near the ground."
  GROUP "1Fog Adjustments" "Amount=30" "Region Size=40" "Transition=60" "Angle=0" "Diffusion=30")
nx_bundled_preset("Filter - Fog" 02_Thick_Fog "Thick Fog" "Nature and Landscape"
  "Dense fog that swallows the distance."
  GROUP "1Fog Adjustments" "Amount=80" "Region Size=70" "Transition=50" "Angle=0" "Diffusion=60")
nx_bundled_preset("Filter - Fog" 03_Haze_From_Above "Haze From Above" "Architecture and Buildings"
  "Haze coming down from the top of the picture."
  GROUP "1Fog Adjustments" "Amount=50" "Region Size=50" "Transition=70" "Angle=180" "Diffusion=40")

# Filter - Graduated Color
nx_bundled_preset("Filter - Graduated Color" 01_Light_Tint "Light Tint" "Nature and Landscape"
  "A soft colour gradient over the top third."
  GROUP "1Graduated Color Adjustments" "Amount=30" "Region Size=35" "Transition=60" "Angle=0")
nx_bundled_preset("Filter - Graduated Color" 02_Strong_Sky "Strong Sky" "Nature and Landscape"
  "A strong colour over half the picture."
  GROUP "1Graduated Color Adjustments" "Amount=80" "Region Size=50" "Transition=40" "Angle=0")
nx_bundled_preset("Filter - Graduated Color" 03_Corner_Wash "Corner Wash" "Objects and Still Life"
  "A diagonal wash from one corner."
  GROUP "1Graduated Color Adjustments" "Amount=50" "Region Size=40" "Transition=70" "Angle=-45")

# Filter - Graduated Neutral Density
nx_bundled_preset("Filter - Graduated Neutral Density" 01_One_Stop "One Stop" "Nature and Landscape"
  "Darkens a bright sky by about a stop."
  GROUP "1Graduated N.D. Adjustments" "Brightness=0" "Amount=30" "Transition=60" "Angle=0")
nx_bundled_preset("Filter - Graduated Neutral Density" 02_Three_Stops_Hard "Three Stops Hard" "Nature and Landscape"
  "A strong, hard-edged darkening for sunsets."
  GROUP "1Graduated N.D. Adjustments" "Brightness=-10" "Amount=80" "Transition=20" "Angle=0")
nx_bundled_preset("Filter - Graduated Neutral Density" 03_Tilted_Horizon "Tilted Horizon" "Architecture and Buildings"
  "A medium darkening along a tilted horizon."
  GROUP "1Graduated N.D. Adjustments" "Brightness=0" "Amount=50" "Transition=50" "Angle=-15")

# Filter - Polarization
nx_bundled_preset("Filter - Polarization" 01_Light_Polarizer "Light Polarizer" "Nature and Landscape"
  "Slightly deeper skies and fewer reflections."
  GROUP "1Polarization Adjustments" "Strength=30")
nx_bundled_preset("Filter - Polarization" 02_Deep_Blue_Sky "Deep Blue Sky" "Nature and Landscape"
  "Deep blue skies and rich foliage."
  GROUP "1Polarization Adjustments" "Strength=85")
nx_bundled_preset("Filter - Polarization" 03_Full_Polarizer "Full Polarizer" "Architecture and Buildings"
  "The strongest polarizing effect."
  GROUP "1Polarization Adjustments" "Strength=100")

# Filter - Reflector
nx_bundled_preset("Filter - Reflector" 01_Fill_Light "Fill Light" "People and Animals"
  "A soft fill from below, as from a white card."
  GROUP "1Reflector adjustments" "Type:Silver" "Strength=30" "Transition=50" "Position=60" "Angle=0")
nx_bundled_preset("Filter - Reflector" 02_Gold_Bounce "Gold Bounce" "People and Animals"
  "A stronger, warmer bounce from the side."
  GROUP "1Reflector adjustments" "Type:Gold" "Strength=60" "Transition=50" "Position=50" "Angle=90")
nx_bundled_preset("Filter - Reflector" 03_Spot_From_Above "Spot From Above" "Objects and Still Life"
  "A strong light falling from above."
  GROUP "1Reflector adjustments" "Type:Silver" "Strength=80" "Transition=30" "Position=20" "Angle=180")

# Filter - Single Tone
nx_bundled_preset("Filter - Single Tone" 01_Sepia "Sepia" "Black and White"
  "A warm brown tone on muted colours."
  GROUP "1Color Tone Adjustments" "Cyan Cast=0" "Red Cast=30" "Magenta Cast=0" "Green Cast=0" "Yellow Cast=40" "Blue Cast=0"
  GROUP "2Image Adjustments" "Brightness=0" "Contrast=10" "Saturation=-60")
nx_bundled_preset("Filter - Single Tone" 02_Cool_Steel "Cool Steel" "Architecture and Buildings"
  "A cold blue-cyan tone."
  GROUP "1Color Tone Adjustments" "Cyan Cast=30" "Red Cast=0" "Magenta Cast=0" "Green Cast=0" "Yellow Cast=0" "Blue Cast=40"
  GROUP "2Image Adjustments" "Brightness=-5" "Contrast=15" "Saturation=-30")
nx_bundled_preset("Filter - Single Tone" 03_Emerald "Emerald" "Flowers and Plants"
  "A green tone with extra saturation."
  GROUP "1Color Tone Adjustments" "Cyan Cast=10" "Red Cast=0" "Magenta Cast=0" "Green Cast=30" "Yellow Cast=0" "Blue Cast=0"
  GROUP "2Image Adjustments" "Brightness=0" "Contrast=5" "Saturation=20")

# Filter - Streak
nx_bundled_preset("Filter - Streak" 01_Light_Streaks "Light Streaks" "Nature and Landscape"
  "Short horizontal streaks around a wide sharp centre."
  GROUP "1Streak Filter Adjustments" "Motion Amount=20" "Motion Angle=0" "Focus Width=60" "Focus Height=60")
nx_bundled_preset("Filter - Streak" 02_Vertical_Rain "Vertical Rain" "Nature and Landscape"
  "Long vertical streaks like falling rain."
  GROUP "1Streak Filter Adjustments" "Motion Amount=50" "Motion Angle=90" "Focus Width=40" "Focus Height=40")
nx_bundled_preset("Filter - Streak" 03_Diagonal_Rush "Diagonal Rush" "Objects and Still Life"
  "Strong diagonal streaks around a small centre."
  GROUP "1Streak Filter Adjustments" "Motion Amount=80" "Motion Angle=45" "Focus Width=25" "Focus Height=25")

# Filter - UV Haze
nx_bundled_preset("Filter - UV Haze" 01_Clear_Air "Clear Air" "Nature and Landscape"
  "Cuts a little blue haze."
  GROUP "1UV Haze Adjustments" "Strength=30")
nx_bundled_preset("Filter - UV Haze" 02_Mountain_Clarity "Mountain Clarity" "Nature and Landscape"
  "Clears distant haze."
  GROUP "1UV Haze Adjustments" "Strength=75")
nx_bundled_preset("Filter - UV Haze" 03_Full_Haze_Cut "Full Haze Cut" "Architecture and Buildings"
  "The strongest haze removal."
  GROUP "1UV Haze Adjustments" "Strength=100")

# Filter - Warmth
nx_bundled_preset("Filter - Warmth" 01_Cool_Morning "Cool Morning" "Nature and Landscape"
  "A cooler, bluish light."
  GROUP "1Temperature adjustments" "Warmth=-35")
nx_bundled_preset("Filter - Warmth" 02_Golden_Hour "Golden Hour" "People and Animals"
  "Warm late-afternoon light."
  GROUP "1Temperature adjustments" "Warmth=50")
nx_bundled_preset("Filter - Warmth" 03_Candle_Light "Candle Light" "Objects and Still Life"
  "A strong orange warmth."
  GROUP "1Temperature adjustments" "Warmth=85")

# Lens - Creative Blur
nx_bundled_preset("Lens - Creative Blur" 01_Soft_Surround "Soft Surround" "People and Animals"
  "A gentle blur around a wide sharp centre."
  GROUP "1Creative Blur Adjustments" "Blur Amount=20" "Focus Width=60" "Focus Height=60")
nx_bundled_preset("Lens - Creative Blur" 02_Spotlight "Spotlight" "Flowers and Plants"
  "A small sharp spot, the rest strongly blurred."
  GROUP "1Creative Blur Adjustments" "Blur Amount=100" "Focus Width=5" "Focus Height=5")
nx_bundled_preset("Lens - Creative Blur" 03_Tall_Subject "Tall Subject" "People and Animals"
  "A tall, narrow focus area for standing figures."
  GROUP "1Creative Blur Adjustments" "Blur Amount=30" "Focus Width=12" "Focus Height=90")

# Lens - Dual Focus
nx_bundled_preset("Lens - Dual Focus" 01_Two_Faces "Two Faces" "People and Animals"
  "Two medium focus areas with a strong blur between."
  GROUP "1Dual Focus Adjustments" "Blur Amount=100" "Transition=10"
  GROUP "2Focus Area 1 Size" "Focus Width 1=30" "Focus Height 1=30"
  GROUP "3Focus Area 2 Size" "Focus Width 2=30" "Focus Height 2=30")
nx_bundled_preset("Lens - Dual Focus" 02_Near_and_Far "Near and Far" "Nature and Landscape"
  "A large and a small sharp area, strong blur elsewhere."
  GROUP "1Dual Focus Adjustments" "Blur Amount=80" "Transition=30"
  GROUP "2Focus Area 1 Size" "Focus Width 1=60" "Focus Height 1=60"
  GROUP "3Focus Area 2 Size" "Focus Width 2=8" "Focus Height 2=8")
nx_bundled_preset("Lens - Dual Focus" 03_Subtle_Pair "Subtle Pair" "Objects and Still Life"
  "Two wide areas, only lightly blurred around them."
  GROUP "1Dual Focus Adjustments" "Blur Amount=35" "Transition=70"
  GROUP "2Focus Area 1 Size" "Focus Width 1=35" "Focus Height 1=35"
  GROUP "3Focus Area 2 Size" "Focus Width 2=35" "Focus Height 2=35")

# Lens - Fisheye
nx_bundled_preset("Lens - Fisheye" 01_Slight_Bulge "Slight Bulge" "Architecture and Buildings"
  "A light barrel bulge."
  GROUP "1FishEye Adjustments" "Distortion Amount=30"
  GROUP "2Image Adjustments" "Brightness=0" "Contrast=0" "Saturation=0")
nx_bundled_preset("Lens - Fisheye" 02_Full_Fisheye "Full Fisheye" "Architecture and Buildings"
  "A strong round fisheye look."
  GROUP "1FishEye Adjustments" "Distortion Amount=100"
  GROUP "2Image Adjustments" "Brightness=0" "Contrast=10" "Saturation=10")
nx_bundled_preset("Lens - Fisheye" 03_Punchy_Bulge "Punchy Bulge" "People and Animals"
  "A medium bulge with more contrast and colour."
  GROUP "1FishEye Adjustments" "Distortion Amount=60"
  GROUP "2Image Adjustments" "Brightness=5" "Contrast=20" "Saturation=30")

# Lens - Motion
nx_bundled_preset("Lens - Motion" 01_Gentle_Pan "Gentle Pan" "People and Animals"
  "A light horizontal pan."
  GROUP "1Motion Blur" "Motion Type:Linear" "Motion Amount=15" "Motion Angle=0")
nx_bundled_preset("Lens - Motion" 02_Fast_Pan "Fast Pan" "Objects and Still Life"
  "Strong horizontal motion."
  GROUP "1Motion Blur" "Motion Type:Linear" "Motion Amount=50" "Motion Angle=0")
nx_bundled_preset("Lens - Motion" 03_Falling "Falling" "Nature and Landscape"
  "Strong vertical motion."
  GROUP "1Motion Blur" "Motion Type:Linear" "Motion Amount=40" "Motion Angle=90")

# Lens - Split Prism
nx_bundled_preset("Lens - Split Prism" 01_Soft_Echo "Soft Echo" "People and Animals"
  "Faint copies close to the subject."
  GROUP "1Split Prism Adjustments" "Mixing Level=30" "Radius=10" "Rotation=0")
nx_bundled_preset("Lens - Split Prism" 02_Kaleidoscope "Kaleidoscope" "Objects and Still Life"
  "Strong copies spread around the centre."
  GROUP "1Split Prism Adjustments" "Prism Splits:6" "Mixing Level=60" "Radius=30" "Rotation=45")
nx_bundled_preset("Lens - Split Prism" 03_Wide_Split "Wide Split" "Architecture and Buildings"
  "Copies far apart at a steep angle."
  GROUP "1Split Prism Adjustments" "Mixing Level=50" "Radius=50" "Rotation=90")

# xF Add Adjustment
nx_bundled_preset("xF Add Adjustment" 01_Punchy "Punchy" "Nature and Landscape"
  "More contrast and colour."
  GROUP "1Image Adjustments" "Brightness=0" "Contrast=20" "Saturation=10" "Saturation Boost=10" "Shadow=-5" "Highlight=5")
nx_bundled_preset("xF Add Adjustment" 02_Soft_Matte "Soft Matte" "People and Animals"
  "Lifted shadows and muted colours."
  GROUP "1Image Adjustments" "Brightness=5" "Contrast=-20" "Saturation=-20" "Saturation Boost=0" "Shadow=30" "Highlight=-10")
nx_bundled_preset("xF Add Adjustment" 03_Bright_and_Airy "Bright and Airy" "Flowers and Plants"
  "Brighter, with gentle highlights."
  GROUP "1Image Adjustments" "Brightness=20" "Contrast=-5" "Saturation=10" "Saturation Boost=10" "Shadow=10" "Highlight=-20")

# xF Add Geometric Distortion
nx_bundled_preset("xF Add Geometric Distortion" 01_Light_Barrel "Light Barrel" "Architecture and Buildings"
  "A light outward bulge."
  GROUP "1Distortion Adjustments" "Type:Barrel / Pincushion" "Horizontal Distortion=20" "Vertical Distortion=20" "Distortion Scale=100")
nx_bundled_preset("xF Add Geometric Distortion" 02_Pincushion "Pincushion" "Architecture and Buildings"
  "An inward pinch."
  GROUP "1Distortion Adjustments" "Type:Barrel / Pincushion" "Horizontal Distortion=-30" "Vertical Distortion=-30" "Distortion Scale=100")
nx_bundled_preset("xF Add Geometric Distortion" 03_Wide_Stretch "Wide Stretch" "Objects and Still Life"
  "Mostly horizontal distortion."
  GROUP "1Distortion Adjustments" "Type:Barrel / Pincushion" "Horizontal Distortion=50" "Vertical Distortion=10" "Distortion Scale=112")

# xF Add Grain
nx_bundled_preset("xF Add Grain" 01_Fine_Grain "Fine Grain" "People and Animals"
  "A light, fine grain."
  GROUP "1Grain Adjustments" "Grain Amount=20" "Grain Size=20")
nx_bundled_preset("xF Add Grain" 02_Film_Grain "Film Grain" "Black and White"
  "A visible classic film grain."
  GROUP "1Grain Adjustments" "Grain Amount=60" "Grain Size=45")
nx_bundled_preset("xF Add Grain" 03_Heavy_Grain "Heavy Grain" "Black and White"
  "A coarse, heavy grain."
  GROUP "1Grain Adjustments" "Grain Amount=90" "Grain Size=60")

# xF Add Sharpening
nx_bundled_preset("xF Add Sharpening" 01_Light_Sharpen "Light Sharpen" "People and Animals"
  "A gentle crispness."
  GROUP "1Sharpening Adjustments" "Sharpen Amount=40" "Sharpen Radius=2")
nx_bundled_preset("xF Add Sharpening" 02_Crisp_Detail "Crisp Detail" "Nature and Landscape"
  "Strong fine-detail sharpening."
  GROUP "1Sharpening Adjustments" "Sharpen Amount=85" "Sharpen Radius=3")
nx_bundled_preset("xF Add Sharpening" 03_Wide_Radius "Wide Radius" "Architecture and Buildings"
  "Sharpening spread over a wider radius, with less lift of fine detail."
  GROUP "1Sharpening Adjustments" "Sharpen Amount=40" "Sharpen Radius=5")

# xF Add Vignette
nx_bundled_preset("xF Add Vignette" 01_Subtle_Vignette "Subtle Vignette" "People and Animals"
  "Slightly darker corners."
  GROUP "1Vignette" "Vignette Strength=30" "Size=70" "Transition=70")
nx_bundled_preset("xF Add Vignette" 02_Dark_Frame "Dark Frame" "Objects and Still Life"
  "Strongly darkened edges."
  GROUP "1Vignette" "Vignette Strength=80" "Size=50" "Transition=40")
nx_bundled_preset("xF Add Vignette" 03_Spot_Light "Spot Light" "Objects and Still Life"
  "A small bright centre, dark around it."
  GROUP "1Vignette" "Vignette Strength=90" "Size=30" "Transition=30")

# xF Add Vignette - Selective
nx_bundled_preset("xF Add Vignette - Selective" 01_Soft_Surround "Soft Surround" "People and Animals"
  "A gentle darkening around a wide area."
  GROUP "1Placement Adjustments" "Focus Width=60" "Focus Height=60"
  GROUP "2Tonal Adjustment" "Vignette Strength=30" "Transition=60" "Contrast=0" "Brightness=0" "Opacity=100")
nx_bundled_preset("xF Add Vignette - Selective" 02_Drama "Drama" "Objects and Still Life"
  "Dark, contrasty surroundings."
  GROUP "1Placement Adjustments" "Focus Width=35" "Focus Height=35"
  GROUP "2Tonal Adjustment" "Vignette Strength=70" "Transition=40" "Contrast=20" "Brightness=-10" "Opacity=100")
nx_bundled_preset("xF Add Vignette - Selective" 03_Faded_Edges "Faded Edges" "Nature and Landscape"
  "Lighter, low-contrast surroundings."
  GROUP "1Placement Adjustments" "Focus Width=50" "Focus Height=50"
  GROUP "2Tonal Adjustment" "Vignette Strength=50" "Transition=70" "Contrast=-20" "Brightness=20" "Opacity=60")

# xF Add Vignette - Use Saved Mask
nx_bundled_preset("xF Add Vignette - Use Saved Mask" 01_Gentle_Darken "Gentle Darken" "People and Animals"
  "Slightly darker outside the saved mask."
  GROUP "2Tonal Adjustment" "Contrast=0" "Brightness=-15" "Transition=50")
nx_bundled_preset("xF Add Vignette - Use Saved Mask" 02_Deep_Darken "Deep Darken" "Objects and Still Life"
  "Much darker outside the saved mask."
  GROUP "2Tonal Adjustment" "Contrast=10" "Brightness=-50" "Transition=30")
nx_bundled_preset("xF Add Vignette - Use Saved Mask" 03_Brighten_Around "Brighten Around" "Flowers and Plants"
  "Brighter, softer surroundings."
  GROUP "2Tonal Adjustment" "Contrast=-10" "Brightness=25" "Transition=60")
