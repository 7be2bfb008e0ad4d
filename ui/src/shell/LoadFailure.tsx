export function LoadFailure({ message }: { message: string }) {
  return (
    <div role="alert" className="p-10 text-[13.5px] text-danger" data-selectable>
      Impossible de charger le document : {message}
    </div>
  );
}
