# Embeds files into an object library with the assembler's .incbin, so large
# data (tracks, pixels, pages, scripts) stays out of generated C arrays.
# kestrune_embed(<target> <symbol> <file>) defines
#   extern const unsigned char <symbol>[]; extern const unsigned char <symbol>_end[];
function(kestrune_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S")
  # ELF names a read-only section with flags and type and marks the stack
  # not executable; COFF (Windows) has "dr" sections and no such note.
  if(WIN32)
    set(section "    .section .rdata$${symbol},\"dr\"")
    set(note "")
  else()
    set(section "    .section .rodata.${symbol},\"a\",@progbits")
    set(note "    .section .note.GNU-stack,\"\",@progbits")
  endif()
  file(WRITE "${out}.in"
"${section}
    .global ${symbol}
    .global ${symbol}_end
    .balign 16
${symbol}:
    .incbin \"${abs}\"
${symbol}_end:
    .byte 0
${note}
")
  configure_file("${out}.in" "${out}" COPYONLY)
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${abs}")
  target_sources(${target} PRIVATE "${out}")
endfunction()
