# The layers of src/, from the bottom up: one library a folder, linked with
# the layers it names, all declared above it. PUBLIC: its headers include the
# layer; PRIVATE: only its sources do. The build fails on an include that runs
# up or names a layer its folder does not use (cmake/check_layers.cmake).

# ostrak
ostrak_layer(text)
ostrak_layer(image PRIVATE text)
ostrak_layer(directives PUBLIC image PRIVATE text)
ostrak_layer(decode PUBLIC text image directives)
ostrak_layer(listing PUBLIC text image directives decode)
ostrak_layer(driver PUBLIC image PRIVATE text directives decode listing)
ostrak_program(ostrak main.cpp USES driver)

# ostrak-scan
ostrak_layer(definition PUBLIC image directives PRIVATE listing)
ostrak_layer(scan/model PUBLIC image decode)
ostrak_layer(scan/layout PUBLIC image scan/model PRIVATE text decode)
ostrak_layer(scan/semantics PUBLIC decode)
ostrak_layer(scan/trace/state PUBLIC image scan/model PRIVATE decode)
ostrak_layer(scan/trace/dispatch PUBLIC scan/model scan/trace/state PRIVATE scan/layout)
ostrak_layer(scan/trace PUBLIC image decode scan/model scan/semantics scan/trace/state
                              scan/trace/dispatch)
ostrak_layer(scan/calibration PUBLIC image directives decode scan/model scan/semantics
                                     scan/trace)
ostrak_layer(scan/checksum PUBLIC image decode scan/model scan/layout scan/calibration
                           PRIVATE text)
ostrak_layer(scan/port PUBLIC image definition scan/model scan/trace scan/calibration
                      PRIVATE decode)
ostrak_layer(scan/plan PUBLIC image directives decode definition scan/layout scan/trace
                              scan/calibration
                       PRIVATE text listing scan/model)
ostrak_layer(scan/write PUBLIC definition scan/layout scan/trace scan/calibration scan/checksum
                               scan/plan
                        PRIVATE text directives scan/model)
ostrak_layer(scan PUBLIC definition scan/layout scan/trace scan/calibration scan/port
                  PRIVATE text image scan/model scan/checksum scan/plan scan/write)
ostrak_program(ostrak-scan scan_main.cpp USES scan)
