; Loads an image in GIMP's batch mode and reports what an editor's user sees: the image's
; resolution and every layer and channel by name with all its pixels, one line each.
(define (inkpair-report-drawable kind drawable)
  (let* ((w (car (gimp-drawable-width drawable)))
         (h (car (gimp-drawable-height drawable)))
         (line (string-append kind " [" (car (gimp-item-get-name drawable)) "]")))
    (let rows ((y 0))
      (when (< y h)
        (let cols ((x 0))
          (when (< x w)
            (set! line (string-append line " " (number->string
                         (vector-ref (cadr (gimp-drawable-get-pixel drawable x y)) 0))))
            (cols (+ x 1))))
        (rows (+ y 1))))
    (gimp-message line)))

(define (inkpair-report-all kind drawables)
  (let loop ((i 0))
    (when (< i (vector-length drawables))
      (inkpair-report-drawable kind (vector-ref drawables i))
      (loop (+ i 1)))))

(define (inkpair-report file)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE file file)))
         (resolution (gimp-image-get-resolution image))
         (layers (cadr (gimp-image-get-layers image)))
         (channels (cadr (gimp-image-get-channels image))))
    (gimp-message (string-append "resolution " (number->string (car resolution)) " "
                                 (number->string (cadr resolution))))
    (inkpair-report-all "layer" layers)
    (inkpair-report-all "channel" channels)))
